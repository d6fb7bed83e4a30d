// Base64, the tag lists' JSON, SHA-256 and identifiers against the Qt classes the store used to write
// the same columns.
#include "MemoryCore/Codec.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QStringList>
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

using namespace corvane;

namespace {

// Gives 0 to maxLength bytes of any value, zero included. The generator is taken by reference, so
// each call continues the sequence instead of repeating it. The values are drawn as int because
// the standard distribution does not accept char as its type.
std::string randomBytes(std::mt19937& random, std::size_t maxLength) {
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    return bytes;
}

// Joins 0 to maxPieces randomly chosen pieces, repeats allowed. Fragments can meet and form
// something new, such as a whole escape from two halves. The list must not be empty: size() - 1
// would wrap round to a huge index.
std::string pick(std::mt19937& random, const std::vector<std::string>& pieces, int maxPieces) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, maxPieces)(random);
    for (int i = 0; i < count; ++i)
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return text;
}

// The length is passed along, so zero bytes inside the data survive and the view needs no
// terminating zero.
QByteArray qtBytes(std::string_view bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The reference for decoding. Without the abort option Qt skips characters outside the alphabet
// and decodes the rest, so it would accept texts that the strict decoder has to refuse.
std::optional<std::string> qtFromBase64(const std::string& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(qtBytes(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

// What the Qt store made of a tag column's JSON, before it normalised the tags.
std::expected<std::vector<std::string>, std::string> qtTags(const std::string& json) {
    // There are two kinds of failure: text that is not JSON, and JSON that is not a list of
    // strings. They carry different messages, and expectSameTags compares the messages as well.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(qtBytes(json), &error);
    // Qt's own wording is passed on, so the parser under test has to tell the same errors apart
    // and word them alike.
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(error.errorString().toStdString());
    if (!document.isArray())
        return std::unexpected(std::string("Expected a JSON array of tags."));
    std::vector<std::string> tags;
    for (const QJsonValue& tag : document.array()) {
        // One entry of another type rejects the whole list: ["a",1] gives the error and not a list
        // with just "a".
        if (!tag.isString())
            return std::unexpected(std::string("Expected a JSON array of tags."));
        tags.push_back(tag.toString().toStdString());
    }
    return tags;
}

// The reference for writing. Bytes that are not valid UTF-8 are replaced while decoding, so for
// such tags the JSON differs from the bytes that went in, and tagsJson has to differ in the same
// way.
std::string qtTagsJson(const std::vector<std::string>& tags) {
    QStringList list;
    // A tag's leading byte order mark is a character of the tag (QString::fromUtf8 would drop it).
    for (const std::string& tag : tags)
        list.append(
            QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom)(qtBytes(tag)));
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact).toStdString();
}

// Both readers get the same bytes and have to agree on the outcome: the same tags if both parse,
// the same message if both refuse. The input is printed escaped, since many of these documents
// hold bytes that cannot be shown.
void expectSameTags(const std::string& json) {
    const auto mine = memorycore::tagsFromJson(json);
    const auto expected = qtTags(json);
    // When only one side parses, this check has already failed. The last branch then adds which
    // side it was, by setting "parsed" against the other side's message.
    EXPECT_EQ(mine.has_value(), expected.has_value()) << testing::PrintToString(json);
    if (mine && expected)
        EXPECT_EQ(*mine, *expected) << testing::PrintToString(json);
    else if (!mine && !expected)
        EXPECT_EQ(mine.error(), expected.error()) << testing::PrintToString(json);
    else
        EXPECT_EQ(mine ? "parsed" : mine.error(), expected ? "parsed" : expected.error())
            << testing::PrintToString(json);
}

} // namespace

// Qt decides what counts as valid. The inputs are only gathered at first, from hand-picked texts,
// random strings and damaged encodings, and are all compared in the last loop.
TEST(FoundationCodec, Base64EncodesAndStrictlyDecodesAsQByteArray) {
    // Covers every amount of padding, padding in the middle, text after the padding, white space
    // and the URL variant's characters. "QR==" has leftover bits that are not zero: Q is 16 and R
    // is 17, or 010001, of which the first two bits finish the byte and 0001 remains.
    const char* texts[] = {"",      "=",      "==",   "===",   "====", "QQ",   "QQ=",  "QQ==",    "QQ===",
                           "QUI",   "QUI=",   "QUJD", "QR==",  "QUJ=", "Q===", "Q",    "QQ=A",    "QQ==QQ==",
                           "QUJD=", "QUJDQQ", "Q Q=", "QQ\n=", "-_",   "+/+/", "AB=C", "\xff\xff"};
    std::vector<std::string> inputs(std::begin(texts), std::end(texts));
    // A fixed seed makes a failing input come back on the next run. Each test has its own
    // generator, so changing one leaves the inputs of the others alone.
    std::mt19937 random(1);
    // "=" and "==" are separate pieces so that padding turns up often, in right and wrong places.
    const std::vector<std::string> alphabet = {"A",  "z", "0", "+", "/",  "=",
                                               "==", "-", "_", " ", "\n", "\x80"};
    for (int i = 0; i < 20000; ++i)
        inputs.push_back(pick(random, alphabet, 10));
    for (int i = 0; i < 2000; ++i) {
        const std::string bytes = randomBytes(random, 40);
        // Encoding is compared with Qt first and then decoded again, so an error shared by our
        // encoder and decoder cannot cancel itself out.
        const std::string encoded = memorycore::toBase64(bytes);
        ASSERT_EQ(encoded, qtBytes(bytes).toBase64().toStdString());
        ASSERT_EQ(memorycore::fromBase64(encoded), bytes);
        inputs.push_back(encoded);
        // Padding dropped, or a character swapped for one outside the alphabet.
        inputs.push_back(encoded.substr(0, encoded.find('=')));
        // Zero random bytes encode to an empty text, which has no character to replace, and size()
        // - 1 would wrap round.
        if (!encoded.empty()) {
            std::string damaged = encoded;
            damaged[std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(random)] = '=';
            inputs.push_back(damaged);
        }
    }
    // Both sides are optionals, so a refused text and one that decodes to nothing are different
    // results.
    for (const std::string& text : inputs)
        ASSERT_EQ(memorycore::fromBase64(text), qtFromBase64(text)) << testing::PrintToString(text);
}

// Every list is written by both sides and compared byte for byte. The stored column therefore
// looks the same whichever of them wrote it.
TEST(FoundationCodec, TagListsAreWrittenAsQJsonDocumentWritesThem) {
    std::vector<std::vector<std::string>> lists = {
        {}, {""}, {"a", "b"}, {"\xe2\x80\xa8\xe2\x80\xa9", "\xef\xbf\xbf"}};
    // Built one character at a time because the first one is zero, which would end an ordinary
    // string literal.
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(char(c));
    lists.push_back({controls + "\x7f\"\\/"});
    std::mt19937 random(2);
    // The zero byte needs the constructor with a count, as a literal would turn into an empty
    // piece. The single bytes at the end make tags that are not valid UTF-8.
    const std::vector<std::string> pieces = {"a",
                                             " ",
                                             "\"",
                                             "\\",
                                             "/",
                                             "\b",
                                             "\f",
                                             "\n",
                                             "\r",
                                             "\t",
                                             std::string(1, '\0'),
                                             "\x01",
                                             "\x1f",
                                             "\x7f",
                                             "\xc3\xa9",
                                             "\xe2\x80\xa8",
                                             "\xe2\x80\xa9",
                                             "\xef\xbf\xbf",
                                             "\xef\xbb\xbf",
                                             "\xf0\x9f\x98\x80",
                                             "\xf4\x8f\xbf\xbf",
                                             "\xed\x9f\xbf",
                                             "\xee\x80\x80",
                                             "\xff",
                                             "\xc3"};
    for (int i = 0; i < 5000; ++i) {
        // Makes 0 to 4 tags, empty at first, and each is then filled from up to six pieces. Empty
        // lists and empty tags both occur.
        std::vector<std::string> tags(std::uniform_int_distribution<std::size_t>(0, 4)(random));
        for (std::string& tag : tags)
            tag = pick(random, pieces, 6);
        lists.push_back(tags);
    }
    for (const auto& tags : lists) {
        // The JSON is read back through both readers rather than compared with the tags, since a
        // tag with invalid bytes does not come back as it went in.
        const std::string json = memorycore::tagsJson(tags);
        ASSERT_EQ(json, qtTagsJson(tags)) << testing::PrintToString(tags);
        expectSameTags(json);
    }
}

// What matters for a bad document is which error is reported. "[1e5]" is sound JSON and fails only
// for not holding strings, while "[1e]" already fails in the parser. Numbers, literals and objects
// therefore have to be parsed properly, although none of them can be a tag.
TEST(FoundationCodec, TagListsAreReadAsQJsonDocumentReadsThem) {
    const char* documents[] = {
        "[]",
        "[\"a\"]",
        " \t\r\n[ \"a\" , \"b\" ] \n",
        "\xef\xbb\xbf[\"bom\"]",
        "[\"\\u00e9\\ud83d\\ude00\"]",
        "[\"\\ud800\"]",
        "[\"\\udc00x\"]",
        "[\"\\ud800\\ud800\"]",
        "[\"\\q\\/\\'\"]",
        "[\"\\u12\"]",
        "[\"\\u12g4\"]",
        "[\"a\\",
        "[\"a",
        "[\"a\"",
        "[\"a\"x",
        "[\"a\" \"b\"]",
        "[\"a\",]",
        "[,\"a\"]",
        "[\"a\",,\"b\"]",
        "[",
        "[ ",
        "]",
        "",
        "   ",
        "\"a\"",
        "1",
        "null",
        "{}",
        "{\"a\":\"b\"}",
        "[\"a\",1]",
        "[\"a\",[\"b\"]]",
        "[\"a\",{}]",
        "[null]",
        "[true]",
        "[false]",
        "[nul]",
        "[tru",
        "[truex]",
        "[fals]",
        "[nulll]",
        "[1]",
        "[1",
        "[-]",
        "[-0]",
        "[01]",
        "[.5]",
        "[1.]",
        "[1e]",
        "[1e+]",
        "[1e5]",
        "[1E-5]",
        "[-.5]",
        "[1e999]",
        "[-1e999]",
        "[1e-999]",
        "[0e-999]",
        "[1e-320]",
        "[123456789012345678901234567890]",
        "[x]",
        "[\"a\"]x",
        "[\"a\"] ]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\":1 \"b\":2}",
        "{1:2}",
        "{\"a\" 1}",
        "{\"a\":",
        "{\"a\":1",
        "{",
        "{\"a\":[}",
        "[{\"a\":1}]",
        "[\"\xff\"]",
        "[\"\xc3\"]",
        "[\"\xc3",
        "[\"\xed\xa0\x80\"]",
        "[\"\xc0\xaf\"]",
        "[\"\\\xc3\xa9\"]",
        "[\"\x01\t\"]",
        "[\"\xef\xbf\xbf\"]",
        "\xef\xbb\xbf",
        "\xef\xbb[]",
        "[\"a\":1]",
        "[\"a\"}",
    };
    for (const char* document : documents)
        expectSameTags(document);
    // These two need an explicit length: made from a plain char pointer, as in the loop above, the
    // string would end at its first zero byte.
    expectSameTags(std::string("[\"nul\0in\"]", 11));
    // Five characters and the zero byte after the closing bracket.
    expectSameTags(std::string("[\"a\"]\0", 6));
    // The outer array counts as one level, so depth 1024 puts 1023 further pairs of brackets
    // inside it. The three depths check that both sides stop nesting at the same level.
    for (const int depth : {1023, 1024, 1025})
        expectSameTags("[\"a\"," + std::string(std::size_t(depth - 1), '[') +
                       std::string(std::size_t(depth - 1), ']') + "]");

    // Random documents from JSON's pieces, and written tag lists with one byte changed.
    std::mt19937 random(3);
    const std::vector<std::string> pieces = {
        "[",    "]",    "{",       "}",       ",", ":", "\"",       "\"a\"", "\"\\", " ",   "\n",
        "\\u",  "00e9", "\\ud83d", "\\ude00", "0", "1", "9",        "-",     ".",    "e",   "+",
        "null", "true", "false",   "nul",     "t", "x", "\xc3\xa9", "\xc3",  "\xff", "\x01"};
    for (int i = 0; i < 30000; ++i)
        expectSameTags(pick(random, pieces, 10));
    for (int i = 0; i < 5000; ++i) {
        // Two tags give at least ["",""], seven characters, so there is always a position to
        // change.
        std::string json = memorycore::tagsJson({pick(random, pieces, 4), pick(random, pieces, 3)});
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, json.size() - 1)(random);
        // Takes turns at deleting a byte, inserting a piece and overwriting a byte. The same i
        // also picks the piece: i = 4 inserts pieces[4], a comma. There are 32 pieces, which 3
        // does not divide, so over the run each piece is used with each kind of change.
        switch (i % 3) {
        case 0:
            json.erase(at, 1);
            break;
        case 1:
            json.insert(at, pieces[std::size_t(i) % pieces.size()]);
            break;
        default:
            json[at] = pieces[std::size_t(i) % pieces.size()][0];
        }
        expectSameTags(json);
    }
}

// The literal digests hold without Qt. The comparison afterwards covers the lengths they leave
// out.
TEST(FoundationCodec, Sha256IsTheStandardDigest) {
    EXPECT_EQ(memorycore::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(memorycore::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // These 56 bytes no longer fit one block with their padding: the end marker and the eight-byte
    // length make 65, so a second 64-byte block is needed.
    EXPECT_EQ(memorycore::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million bytes are exactly 15625 blocks of 64, which leaves the padding a block of its
    // own.
    EXPECT_EQ(memorycore::sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    std::mt19937 random(4);
    // Every length around the block and padding edges, then random ones.
    for (int i = 0; i < 3000; ++i) {
        // The first 200 rounds use i both as the length and as the byte repeated. Lengths 55, 56,
        // 63 and 64 are among them, where the padding moves to another block.
        const std::string bytes = i < 200 ? std::string(std::size_t(i), char(i)) : randomBytes(random, 1000);
        ASSERT_EQ(memorycore::sha256Hex(bytes),
                  QCryptographicHash::hash(qtBytes(bytes), QCryptographicHash::Sha256).toHex().toStdString())
            << bytes.size();
    }
}

TEST(FoundationCodec, UuidsAreFreshVersionFourInLowerCase) {
    // The third group has to start with the version digit 4 and the fourth with 8, 9, a or b.
    // Capital letters do not match.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        const std::string uuid = memorycore::newUuid();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        ASSERT_TRUE(seen.insert(uuid).second) << uuid;
        // Position 19 is the first digit of the fourth group, after 8, 4 and 4 digits, a 4-digit
        // version group's dash included.
        variants.insert(uuid[19]);
    }
    // Two bits of that digit are random, so 2000 identifiers show all four values with near
    // certainty. A digit fixed to one allowed value would pass the pattern but fail here.
    EXPECT_EQ(variants.size(), 4u);
}
