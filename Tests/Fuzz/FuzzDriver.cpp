// A small stand-in for libFuzzer's driver: the targets keep libFuzzer's entry point, so they also build
// with -fsanitize=fuzzer where a compiler offers it, but here they run under GCC with the address and
// undefined-behaviour sanitizers. Without coverage feedback the driver leans on its inputs: it replays
// the seed corpus, then mutates seeds with byte edits, splices, a dictionary of hostile tokens and, for
// JSON seeds, edits of the decoded document (a member of another type, a hostile number, a missing
// member), which reach the decoders' type and range checks far more often than random bytes.
//
// Usage: <target> [-max_total_time=SECONDS] [-runs=N] [-seed=N] [-artifact_prefix=PATH] CORPUS_DIR...
//        <target> FILE...   replays the given inputs once (a crash reproducer, say)

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target may leave it undefined; its address is then null, which is why main tests it
// before the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Input = std::vector<uint8_t>;

// The input being run, kept where a dying process can still write it out.
const Input* currentInput = nullptr;
// A plain array that main fills before it installs the handlers, so a dying process needs no
// allocation to find the path.
char crashPath[4096] = "crash-input";

// Runs inside a signal handler or the sanitizer's death callback, where the heap may be broken, so
// it keeps to bare system calls and static buffers. Outside a run there is no input and it does
// nothing. A second call rewrites the same file.
void saveCurrentInput() {
    if (!currentInput)
        return;
    const int descriptor = ::open(crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    size_t written = 0;
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped; an
    // error leaves the file short.
    while (written < currentInput->size()) {
        const ssize_t n = ::write(descriptor, currentInput->data() + written, currentInput->size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    ::close(descriptor);
    static const char note[] = "\n==fuzz== the failing input was saved as ";
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
    ignored = ::write(STDERR_FILENO, crashPath, std::strlen(crashPath));
    ignored = ::write(STDERR_FILENO, "\n", 1);
}

// The default action is restored before the raise, or the signal would come back here. The process
// then dies of the original signal, which its parent can see.
void onFatalSignal(int signal) {
    saveCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The doubled backslashes keep the u0000 and ud83d escapes as text for the JSON parser to decode;
// the second is half a surrogate pair. The bytes ff and c3 are not valid UTF-8 on their own.
const std::vector<QByteArray> dictionary = {
    "{",
    "}",
    "[",
    "]",
    "\"",
    ":",
    ",",
    "null",
    "true",
    "false",
    "0",
    "-1",
    "1e20",
    "-1e20",
    "1e308",
    "-0",
    "0.5",
    "NaN",
    "\\u0000",
    "\\ud83d",
    "\\\\",
    "2147483648",
    "-2147483649",
    "4294967296",
    "9007199254740993",
    "9223372036854775807",
    "-9223372036854775808",
    "9223372036854775808",
    "1.8446744073709552e19",
    "\xf0\x9f\x98\x80",
    "\xe0\xb8\x81",
    "\xff",
    "\xc3",
    "/",
    "..",
    ":",
    "_",
    "|",
};

// Numbers that sit on the edges decoders convert across: the integer widths and the double's exact range,
// also as seconds a decoder turns into milli-, micro- or nanoseconds, and just either side of each edge.
std::vector<double> makeHostileNumbers() {
    std::vector<double> numbers = {0.0, -0.0, 0.5, -1.0, 1e20, -1e20, 1.7976931348623157e308, 5e-324};
    for (const double edge :
         {2147483648.0, 4294967296.0, 9007199254740992.0, 9223372036854775808.0, 18446744073709551616.0}) {
        // Dividing by the scale gives the seconds that land on the edge once converted:
        // 9223372036854775808 / 1e9 is about 9223372036.85 s, which as nanoseconds is 2^63. With
        // the 8 fixed values the list holds 8 + 5 * 4 * 3 * 2 = 128 numbers.
        for (const double scale : {1.0, 1e3, 1e6, 1e9}) {
            for (const double factor : {1.0, 1.0 - 1e-7, 1.0 + 1e-7}) {
                numbers.push_back(edge / scale * factor);
                numbers.push_back(-edge / scale * factor);
            }
        }
    }
    return numbers;
}

const std::vector<double> hostileNumbers = makeHostileNumbers();

// One random engine drives all the choices here and those main makes through below and chance, so
// a fixed seed and corpus repeat the same mutants. Adding or reordering a draw changes everything
// after it.
class Mutator {
public:
    explicit Mutator(uint64_t seed) : m_random(seed) {}

    // Gives 0 to limit - 1. A limit of 0 also gives 0, as limit - 1 would wrap to the largest
    // size_t, so callers must rule out an empty container before indexing with the result.
    size_t below(size_t limit) {
        return limit == 0 ? 0 : std::uniform_int_distribution<size_t>(0, limit - 1)(m_random);
    }
    bool chance(int percent) { return int(below(100)) < percent; }

    // Half the attempts edit the decoded JSON; a seed that does not parse falls through to one to
    // six byte edits. The pool must not be empty, because a splice picks from it.
    Input mutate(const Input& seed, const std::vector<Input>& pool) {
        if (chance(50)) {
            if (auto edited = mutateJson(seed))
                return *edited;
        }
        Input input = seed;
        const size_t rounds = 1 + below(6);
        for (size_t i = 0; i < rounds; ++i)
            mutateBytes(input, pool);
        // Duplicated ranges and splices add up, and mutants can return to the pool as seeds, so
        // this path trims its result.
        if (input.size() > maximumSize)
            input.resize(maximumSize);
        return input;
    }

private:
    static constexpr size_t maximumSize = 64 * 1024;

    void mutateBytes(Input& input, const std::vector<Input>& pool) {
        switch (below(8)) {
        case 0: // flip a bit
            if (!input.empty())
                input[below(input.size())] ^= uint8_t(1u << below(8));
            break;
        case 1: // set a byte
            if (!input.empty())
                input[below(input.size())] = uint8_t(below(256));
            break;
        case 2: { // insert a byte
            input.insert(input.begin() + long(below(input.size() + 1)), uint8_t(below(256)));
            break;
        }
        case 3: { // erase a range
            if (input.empty())
                break;
            const size_t start = below(input.size());
            // Stays inside the input: with 10 bytes and start 7, the length is 1 to 3.
            const size_t length = 1 + below(std::min<size_t>(16, input.size() - start));
            input.erase(input.begin() + long(start), input.begin() + long(start + length));
            break;
        }
        case 4: { // duplicate a range
            if (input.empty())
                break;
            const size_t start = below(input.size());
            const size_t length = 1 + below(std::min<size_t>(64, input.size() - start));
            // Copied out first, because a vector may not insert a range of its own elements.
            const Input copy(input.begin() + long(start), input.begin() + long(start + length));
            input.insert(input.begin() + long(below(input.size() + 1)), copy.begin(), copy.end());
            break;
        }
        case 5:
        case 6: { // insert or overwrite with a dictionary token
            const QByteArray& token = dictionary[below(dictionary.size())];
            const size_t at = below(input.size() + 1);
            // Overwrites half the time, if the token fits: 3 bytes at offset 8 of 10 would end at
            // 11, so they are inserted instead.
            if (chance(50) && at + size_t(token.size()) <= input.size())
                std::memcpy(input.data() + at, token.constData(), size_t(token.size()));
            else
                input.insert(input.begin() + long(at), token.begin(), token.end());
            break;
        }
        default: { // splice with another input
            // May be the very entry being mutated; input is a separate copy, so resizing it leaves
            // other intact.
            const Input& other = pool[below(pool.size())];
            if (other.empty())
                break;
            const size_t cut = below(input.size() + 1);
            const size_t from = below(other.size());
            input.resize(cut);
            input.insert(input.end(), other.begin() + long(from), other.end());
            break;
        }
        }
    }

    // Numbers take three of the nine draws, as they have the most edges to hit.
    QJsonValue hostileValue() {
        switch (below(9)) {
        case 0:
            return QJsonValue::Null;
        case 1:
            return chance(50);
        case 2:
        case 3:
        case 4:
            return hostileNumbers[below(hostileNumbers.size())];
        case 5:
            return QString();
        case 6:
            // Makes the ways of counting length disagree: 1000 of these letters and the emoji are
            // 1002 UTF-16 units, 1001 code points and 3004 UTF-8 bytes.
            return QString(int(below(3000)), QChar(u'\u0e01')) + QStringLiteral("\U0001F600");
        case 7:
            return QJsonArray{};
        default:
            return QJsonObject{};
        }
    }

    // Returns a changed copy, following one random path down from the root. The depth test spares
    // the root, so a filled object or array keeps its kind and the edit lands inside it; below
    // that, each level has a 30% chance of being replaced whole.
    QJsonValue mutateValue(const QJsonValue& value, int depth) {
        if (depth > 0 && chance(30))
            return hostileValue();
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            if (object.isEmpty())
                return hostileValue();
            const QStringList keys = object.keys();
            const QString key = keys[qsizetype(below(size_t(keys.size())))];
            // The second draw happens only if the first fails, so it applies to 10% of the
            // remaining 85%. It adds a copy under an unknown name and leaves the original member
            // in place.
            if (chance(15))
                object.remove(key);
            else if (chance(10))
                object.insert(key + QStringLiteral("_"), object.value(key));
            else
                object.insert(key, mutateValue(object.value(key), depth + 1));
            return object;
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            if (array.isEmpty())
                return hostileValue();
            const qsizetype index = qsizetype(below(size_t(array.size())));
            if (chance(15))
                array.removeAt(index);
            else if (chance(15))
                array.append(array.at(index));
            else
                array.replace(index, mutateValue(array.at(index), depth + 1));
            return array;
        }
        if (value.isString() && chance(50)) {
            QString text = value.toString();
            const QByteArray& token = dictionary[below(dictionary.size())];
            // fromUtf8 turns the invalid bytes into replacement characters, and writing the JSON
            // escapes backslashes again, so raw bad UTF-8 and live escapes come from the byte
            // edits instead.
            text.insert(qsizetype(below(size_t(text.size()) + 1)), QString::fromUtf8(token));
            return text;
        }
        return hostileValue();
    }

    std::optional<Input> mutateJson(const Input& seed) {
        QJsonParseError error{};
        // fromRawData wraps the seed without copying, which holds because the seed outlives the
        // parse.
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(reinterpret_cast<const char*>(seed.data()), qsizetype(seed.size())),
            &error);
        if (error.error != QJsonParseError::NoError || document.isNull())
            return std::nullopt;
        QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        // Each round starts again from the root, so up to three edits can land in different places
        // or on top of one another.
        const size_t rounds = 1 + below(3);
        for (size_t i = 0; i < rounds; ++i)
            root = mutateValue(root, 0);
        // QJsonDocument holds just an array or an object, so a root that became a scalar is
        // written as null: an empty array replaced by 1e20 ends up as those four bytes.
        const QByteArray bytes = root.isArray() ? QJsonDocument(root.toArray()).toJson(QJsonDocument::Compact)
                                 : root.isObject()
                                     ? QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact)
                                     : QByteArray("null");
        return Input(bytes.begin(), bytes.end());
    }

    std::mt19937_64 m_random;
};

// A file that cannot be opened reads as an empty input.
Input readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return Input(bytes.begin(), bytes.end());
}

// The pointer is set just while the target runs, so a death elsewhere saves nothing. The caller
// must keep the input alive and unchanged until this returns.
void run(const Input& input) {
    currentInput = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    currentInput = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Comes before the options are read, because the target may change argc and argv.
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    double maximumSeconds = 10;
    // Negative means no limit on runs.
    long long maximumRuns = -1;
    uint64_t seed = std::random_device{}();
    QString artifactPrefix = QStringLiteral("./");
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("-max_total_time=")))
            maximumSeconds = argument.section(QLatin1Char('='), 1).toDouble();
        else if (argument.startsWith(QLatin1String("-runs=")))
            maximumRuns = argument.section(QLatin1Char('='), 1).toLongLong();
        else if (argument.startsWith(QLatin1String("-seed=")))
            seed = argument.section(QLatin1Char('='), 1).toULongLong();
        else if (argument.startsWith(QLatin1String("-artifact_prefix=")))
            artifactPrefix = argument.section(QLatin1Char('='), 1);
        else if (argument.startsWith(QLatin1Char('-')))
            std::fprintf(stderr, "fuzz: ignoring unknown option %s\n", argv[i]);
        else
            paths << argument;
    }
    // The prefix is joined as it stands: "out/" gives "out/crash-input", but "out" gives
    // "outcrash-input".
    std::snprintf(crashPath, sizeof crashPath, "%scrash-input",
                  QFile::encodeName(artifactPrefix).constData());
#if defined(__SANITIZE_ADDRESS__)
    // By default AddressSanitizer exits after a report without raising a signal, so the handlers
    // below would miss it.
    __sanitizer_set_death_callback(saveCurrentInput);
#endif
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, onFatalSignal);

    std::vector<Input> seeds;
    // Stays true when paths were given and none is a directory. One directory turns the whole call
    // into fuzzing, with the named files as further seeds.
    bool onlyFiles = !paths.isEmpty();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            onlyFiles = false;
            // Sorted by name, so a fixed seed does not depend on the order the file system lists
            // files in.
            const QStringList names = QDir(path).entryList(QDir::Files, QDir::Name);
            for (const QString& name : names)
                seeds.push_back(readFile(path + QLatin1Char('/') + name));
        } else {
            seeds.push_back(readFile(path));
        }
    }
    // Without a corpus, one empty input keeps the pool filled; insertions grow it from there.
    if (seeds.empty())
        seeds.push_back({});

    for (const Input& input : seeds)
        run(input);
    if (onlyFiles) {
        std::fprintf(stderr, "fuzz: replayed %zu input(s)\n", seeds.size());
        return 0;
    }

    // The pool drifts: now and then a mutant takes a place, so edits pile up across generations while
    // the seeds themselves stay within reach.
    std::vector<Input> pool = seeds;
    Mutator mutator(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maximumSeconds);
    long long runs = 0;
    // A run limit replaces the time limit: with -runs=N the deadline is not consulted, and -runs=0
    // stops after the seeds. The clock starts after their replay.
    while ((maximumRuns < 0 || runs < maximumRuns) &&
           (maximumRuns >= 0 || std::chrono::steady_clock::now() < deadline)) {
        const size_t index = mutator.below(pool.size());
        Input input = mutator.mutate(pool[index], pool);
        run(input);
        ++runs;
        // About one mutant in 20 is kept. With 3 seeds the pool grows to 3 * 4 + 16 = 28 entries;
        // after that a new mutant overwrites one of slots 3 to 27, never a seed. The move is fine
        // here because the run is over.
        if (mutator.chance(5)) {
            if (pool.size() < seeds.size() * 4 + 16)
                pool.push_back(std::move(input));
            else
                pool[seeds.size() + mutator.below(pool.size() - seeds.size())] = std::move(input);
        }
    }
    // The seed is random unless given, so it is printed for use with -seed.
    std::fprintf(stderr, "fuzz: %lld runs over %zu seed(s), seed %llu, no finding\n", runs, seeds.size(),
                 static_cast<unsigned long long>(seed));
    return 0;
}
