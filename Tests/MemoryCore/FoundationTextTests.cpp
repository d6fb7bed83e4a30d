// The Qt-free text rules against the Qt calls they stand in for, over every code point where that is
// cheap and over seeded random texts elsewhere.
#include "MemoryCore/Utf8Text.h"
#include "Platform/GraphemeText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>

using namespace corvane;

namespace {

// The loops below include this value. `char32_t` has room above it, so `++c` can step to 0x110000
// and end them.
constexpr char32_t lastCodePoint = 0x10FFFF;

// Surrogates have no UTF-8 form, so tests that encode a code point skip them. Tests that pass only
// the number need not.
bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Built by hand: QString::fromUcs4 would drop U+FEFF as a byte order mark.
QString qtText(char32_t c) {
    // Below 0x10000 the code point is its own UTF-16 unit. Above, it takes a pair: U+10400 becomes
    // 0xD801 0xDC00.
    if (c < 0x10000)
        return QString(QChar(char16_t(c)));
    const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
    return QString(pair, 2);
}

// The view points at the parameter itself, which lives until the call has returned its own string.
std::string utf8Of(char32_t c) {
    return memorycore::utf8(std::u32string_view(&c, 1));
}

// The text as a QString, bad bytes replaced as QString::fromUtf8 does; a leading byte order mark is kept
// as the character it is (QString::fromUtf8 would drop it, but these functions see texts already read).
QString qtDecoded(const std::string& text) {
    // Stateless makes a sequence cut short at the end of the text count as an error and be
    // replaced, instead of being held back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The length is passed along because a text may hold a zero byte, which would otherwise end it
    // early.
    return decoder(QByteArrayView(text.data(), qsizetype(text.size())));
}

std::string fromQt(const QString& text) {
    return text.toStdString();
}

// Random texts built from pieces that stress one rule: the pieces are chosen so that a fault in the
// rule shows within a few hundred texts.
std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces, int maxPieces) {
    std::string text;
    // Both ends are included, so empty texts turn up too.
    const int count = std::uniform_int_distribution<int>(0, maxPieces)(random);
    // `pieces` must not be empty, or `size() - 1` wraps around. Pieces are joined without a
    // separator, so neighbours can form something new: "\xc3" followed by "\x80" is one valid
    // two-byte character.
    for (int i = 0; i < count; ++i)
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return text;
}

// Single characters, longer sequences and malformed bytes share one list, so that random
// neighbours meet in every mixture. The zero byte is built with a count, since a literal "\0"
// would convert to an empty string.
const std::vector<std::string> mixedPieces = {"a",
                                              "Z",
                                              " ",
                                              "\t",
                                              "\n",
                                              "\r",
                                              "\r\n",
                                              "\x0b",
                                              "\x0c",
                                              "\xc2\x85",
                                              "\xc2\xa0",
                                              "\xe1\x9a\x80",
                                              "\xe2\x80\x80",
                                              "\xe2\x80\x8a",
                                              "\xe2\x80\x8b",
                                              "\xe2\x80\xa8",
                                              "\xe2\x80\xa9",
                                              "\xe2\x80\xaf",
                                              "\xe3\x80\x80",
                                              "\xef\xbb\xbf",
                                              "\xc3\xa9",
                                              "\xc3\x89",
                                              "e\xcc\x81",
                                              "\xc4\xb0",
                                              "\xce\xa3",
                                              "\xe1\xba\x9e",
                                              "\xc3\x9f",
                                              "\xf0\x90\x90\x80",
                                              "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
                                              "\xf0\x9f\x87\xb0\xf0\x9f\x87\xb7",
                                              "\xea\xb0\x80",
                                              "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
                                              "\xe0\xb8\x81\xe0\xb8\xb3",
                                              "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7",
                                              "\xef\xbf\xbf",
                                              "\xff",
                                              "\x80",
                                              "\xc3",
                                              "\xe2\x80",
                                              "\xed\xa0\x80",
                                              "\xc0\xaf",
                                              "\xf4\x90\x80\x80",
                                              std::string(1, '\0')};

} // namespace

// Only numbers are compared here and nothing is encoded, so surrogates take part as well.
TEST(FoundationText, SpaceIsQCharIsSpaceForEveryCodePoint) {
    for (char32_t c = 0; c <= lastCodePoint; ++c)
        ASSERT_EQ(memorycore::isSpace(c), QChar::isSpace(c)) << std::hex << unsigned(c);
}

// Each code point against the partners a faulty folding would wrongly match or miss: its folding,
// lower- and upper-case forms as both Qt and ICU see them.
TEST(FoundationText, CaseInsensitiveEqualityFollowsQtForEveryCodePoint) {
    for (char32_t c = 0; c <= lastCodePoint; ++c) {
        // A surrogate could not pass through `utf8Of` and come back as itself.
        if (isSurrogate(c))
            continue;
        // Qt and ICU may carry different Unicode tables, so a pair known to one of them alone is
        // still tried. For 'A' the six are 'a', 'a', 'A', 'a', 'a', 'A', and the two equal to 'A'
        // are skipped below.
        const char32_t partners[] = {
            QChar::toCaseFolded(c),
            QChar::toLower(c),
            QChar::toUpper(c),
            char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)),
            char32_t(u_tolower(UChar32(c))),
            char32_t(u_toupper(UChar32(c))),
        };
        const QString qtC = qtText(c);
        const std::string mine = utf8Of(c);
        for (const char32_t partner : partners) {
            if (partner == c || isSurrogate(partner))
                continue;
            // Qt alone decides what is right, also for partners that ICU proposed. False is as
            // good an expectation as true.
            const bool expected = qtC.compare(qtText(partner), Qt::CaseInsensitive) == 0;
            ASSERT_EQ(memorycore::equalsIgnoringCase(mine, utf8Of(partner)), expected)
                << std::hex << unsigned(c) << " ~ " << unsigned(partner);
            // Comparing folded forms is a second way to the same answer, and it must agree with
            // the direct comparison.
            ASSERT_EQ(memorycore::caseFolded(mine) == memorycore::caseFolded(utf8Of(partner)), expected)
                << std::hex << unsigned(c) << " ~ " << unsigned(partner);
        }
    }
}

TEST(FoundationText, LowerCaseIsQStringToLowerForEveryCodePoint) {
    for (char32_t c = 0; c <= lastCodePoint; ++c) {
        if (isSurrogate(c))
            continue;
        // Whole strings are compared because one code point can become several: U+0130 turns into
        // "i" followed by U+0307.
        ASSERT_EQ(memorycore::toLower(utf8Of(c)), fromQt(qtText(c).toLower())) << std::hex << unsigned(c);
    }
}

// Whole texts: decoding (bad bytes included), trimming, lower case, comparisons and prefixes.
TEST(FoundationText, RandomTextsReadAsQtReadsThem) {
    // The fixed seed gives the same texts again with the same standard library, so a failing round
    // can be repeated.
    std::mt19937 random(20261213);
    for (int round = 0; round < 20000; ++round) {
        const std::string a = randomText(random, mixedPieces, 8);
        // Half the pairs are case variants of each other, where the comparisons are interesting.
        const QString qa = qtDecoded(a);
        std::string b;
        // Round 4 upper-cases `a`, round 5 folds it, and rounds 6 and 7 draw an unrelated text.
        // The first two go through `qa`, so their `b` already has replacement characters where `a`
        // had bad bytes.
        switch (round % 4) {
        case 0:
            b = fromQt(qa.toUpper());
            break;
        case 1:
            b = fromQt(qa.toCaseFolded());
            break;
        default:
            b = randomText(random, mixedPieces, 8);
        }
        const QString qb = qtDecoded(b);
        SCOPED_TRACE(testing::Message()
                     << "a=" << testing::PrintToString(a) << " b=" << testing::PrintToString(b));

        // Validity is asked of the raw bytes, because `qa` has had its bad bytes replaced.
        ASSERT_EQ(memorycore::isValidUtf8(a), QByteArrayView(a.data(), qsizetype(a.size())).isValidUtf8());
        const QList<uint> ucs4 = qa.toUcs4();
        ASSERT_EQ(memorycore::codePoints(a), std::u32string(ucs4.begin(), ucs4.end()));
        // The expected text comes from `qa`, so bad bytes left after trimming must come out as
        // replacement characters here too.
        ASSERT_EQ(memorycore::trimmed(a), fromQt(qa.trimmed()));
        ASSERT_EQ(memorycore::toLower(a), fromQt(qa.toLower()));
        ASSERT_EQ(memorycore::equalsIgnoringCase(a, b), qa.compare(qb, Qt::CaseInsensitive) == 0);
        ASSERT_EQ(memorycore::caseFolded(a) == memorycore::caseFolded(b),
                  qa.compare(qb, Qt::CaseInsensitive) == 0);
        // With `b` in front, the half of the rounds where `b` is a case variant of `a` gives
        // prefixes that often match only when case is ignored.
        const std::string longer = b + a;
        // The joined bytes are decoded afresh rather than adding `qb` and `qa`, since a sequence
        // cut short at the end of `b` may be completed by the first bytes of `a`.
        const QString qlonger = qtDecoded(longer);
        ASSERT_EQ(memorycore::startsWithIgnoringCase(longer, a), qlonger.startsWith(qa, Qt::CaseInsensitive));
        // Here the prefix may be longer than the text.
        ASSERT_EQ(memorycore::startsWithIgnoringCase(a, b), qa.startsWith(qb, Qt::CaseInsensitive));
    }
}

// Long texts are checked in blocks of ASCII: a bad byte, a sequence cut short or a good one is judged
// alike wherever it lies.
TEST(FoundationText, ValidityIsJudgedAtEveryPlaceOfALongText) {
    const std::string ascii(70, 'a');
    // The first four pieces are malformed and the last two well formed, so both verdicts are tried
    // at each place.
    for (const std::string piece :
         {"\x80", "\xC3", "\xED\xA0\x80", "\xF0\x9F\x98", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
        // Inserting at `size()` is allowed and puts the piece last, where a cut sequence meets the
        // end of the text instead of an 'a'. That makes 71 places.
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            std::string text = ascii;
            text.insert(at, piece);
            ASSERT_EQ(memorycore::isValidUtf8(text),
                      QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8())
                << testing::PrintToString(piece) << " at " << at;
        }
    }
}

TEST(FoundationText, CodePointsRoundTripThroughUtf8) {
    std::u32string every;
    // Without the 2,048 surrogates this leaves 1,112,064 code points.
    for (char32_t c = 0; c <= lastCodePoint; ++c)
        if (!isSurrogate(c))
            every.push_back(c);
    const std::string text = memorycore::utf8(every);
    EXPECT_TRUE(memorycore::isValidUtf8(text));
    EXPECT_EQ(memorycore::codePoints(text), every);
    // The round trip alone would also pass if both directions shared a mistake, so the bytes are
    // held against Qt's. U+FEFF survives `fromUcs4` here because the text begins with U+0000.
    EXPECT_EQ(text, fromQt(QString::fromUcs4(every.data(), qsizetype(every.size()))));
}

TEST(FoundationText, GraphemesAreCountedAndCutAsPlatformDoes) {
    const std::vector<std::string> tricky = {
        "",
        "plain ascii",
        "cr\r\nlf\n\r",
        "e\xcc\x81\xcc\x82 combining",
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 family",
        "\xf0\x9f\x87\xb0\xf0\x9f\x87\xb7\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\xf0\x9f\x87\xba",
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd skin tone",
        "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8\xea\xb0\x80\xed\x9e\xa3",
        "\xe0\xb8\x81\xe0\xb8\xb3\xe0\xb8\x9e\xf0\x9f\x98\x80",
        "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xbf",
        "bad \xff\xfe bytes \xc3",
        "\xe2\x80\x8d\xcc\x81 leading joiners",
    };
    std::mt19937 random(7);
    std::vector<std::string> texts = tricky;
    // The random texts follow the chosen ones, so a known hard case is reported first.
    for (int i = 0; i < 3000; ++i)
        texts.push_back(randomText(random, mixedPieces, 10));
    for (const std::string& text : texts) {
        const QString qt = qtDecoded(text);
        const qsizetype count = corvane::graphemeCount(qt);
        ASSERT_EQ(memorycore::graphemeCount(text), std::size_t(count)) << testing::PrintToString(text);
        // This covers cutting to nothing, at each boundary, at the full length and one beyond it:
        // a text of 3 graphemes is cut at 0 to 4.
        for (qsizetype n = 0; n <= count + 1; ++n)
            ASSERT_EQ(memorycore::leftGraphemes(text, std::size_t(n)), fromQt(corvane::firstGraphemes(qt, n)))
                << testing::PrintToString(text) << " n=" << n;
    }
}
