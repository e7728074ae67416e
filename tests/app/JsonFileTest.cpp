/*
 * Pins how JSON text and files become either a parsed root or a status with a message.
 * parseJsonText is driven with bad, good and blank text, readJsonFile adds the outcomes of the
 * disk, and readJsonDataFile turns a failure into a false result plus log lines. One parameterised
 * test runs a table of malformed texts, while the plain tests use literal text and real files in a
 * temporary folder.
 */
#include "app/settings/JsonFile.h"

#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One row of the table. expectedRoot is the root type the caller demands: with Json::objectValue
// even valid JSON such as 42 is malformed, while the rows with Json::nullValue fail on the text
// itself.
struct MalformedCase {
    const char* name;
    std::string text;
    Json::ValueType expectedRoot;
    const char* problem; // a part of the reader's message
};

// Readable names for the parameterised cases (CTest names stay plain).
std::string caseName(const ::testing::TestParamInfo<MalformedCase>& info) {
    return info.param.name;
}

class JsonFileMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JsonFileMalformed, IsAStatusWithTheReadersMessageNeverAnException) {
    const MalformedCase& c = GetParam();
    JsonFileResult result;
    ASSERT_NO_THROW(result = parseJsonText(c.text, c.expectedRoot));
    EXPECT_EQ(result.status, JsonFileStatus::Malformed);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.root.isNull());
    EXPECT_THAT(result.problem, StartsWith("* "));
    EXPECT_THAT(result.problem, HasSubstr(c.problem));
    // A reader message brings its own final newline, unlike the system's text for a folder, to
    // which the log adds one.
    EXPECT_EQ(result.problem.back(), '\n');
}

// nested(3, '[', ']') gives [[[]]]: every bracket is matched, so only its depth can make such text
// fail.
std::string nested(int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonFileMalformed,
    ::testing::Values(
        MalformedCase{"TrailingCommaInObject", "{ \"FOV\" : 3, }", Json::nullValue, "object member name"},
        MalformedCase{"TrailingCommaInArray", "[1, 2, ]", Json::nullValue, "* Line 1"},
        MalformedCase{"Truncated", "{ \"FOV\" : 3, \"SSAO\" :", Json::nullValue, "* Line "},
        MalformedCase{"UnclosedString", "{ \"FOV", Json::nullValue, "* Line 1"},
        MalformedCase{"MissingColon", "{ \"FOV\" 3 }", Json::nullValue, "Missing ':'"},
        MalformedCase{"Garbage", std::string(200000, '\x9c'), Json::nullValue, "Syntax error"},
        MalformedCase{"DeepArrays", std::string(5000, '['), Json::nullValue, "deeper than 1000 levels"},
        MalformedCase{"DeepClosedArrays", nested(5000, '[', ']'), Json::nullValue, "deeper than 1000 levels"},
        MalformedCase{"DeepObjects",
                      [] {
                          std::string text;
                          // Each pass opens one more object as the value of the last one's "a" and
                          // none is closed, so 3000 passes go to three times the limit of 1000
                          // levels.
                          for (int i = 0; i < 3000; ++i) {
                              text += "{\"a\":";
                          }
                          return text;
                      }(),
                      Json::objectValue, "deeper than 1000 levels"},
        MalformedCase{"ArrayWhereObjectBelongs", "[1, 2, 3]", Json::objectValue,
                      "The file holds an array where an object belongs"},
        MalformedCase{"NumberWhereObjectBelongs", "42", Json::objectValue, "holds a number"},
        MalformedCase{"NullWhereObjectBelongs", "null", Json::objectValue, "holds null"},
        MalformedCase{"ObjectWhereArrayBelongs", "{}", Json::arrayValue, "holds an object where an array"},
        MalformedCase{"SingleQuotes", "{ 'FOV' : 3 }", Json::nullValue, "* Line 1"},
        MalformedCase{"NotANumber", "{ \"FOV\" : NaN }", Json::nullValue, "* Line 1"}),
    caseName);

TEST(JsonFile, ReadsTheGrammarOfTheSettingsFiles) {
    // Comments, a byte-order mark (dropped by the file reader), CRLF and nesting below the limit.
    JsonFileResult result =
        parseJsonText("// note\n{ \"FOV\" : 3, /* c */ \"List\" : [1, 2] }\n", Json::objectValue);
    ASSERT_TRUE(result.ok()) << result.problem;
    EXPECT_EQ(result.root["FOV"].asInt(), 3);
    EXPECT_TRUE(result.problem.empty());

    // 900 levels stay under the limit of 1000 that the table's 5000 exceed. With no root type
    // given, an array root is accepted.
    result = parseJsonText(nested(900, '[', ']'));
    EXPECT_TRUE(result.ok()) << result.problem;
    EXPECT_TRUE(result.root.isArray());

    result = parseJsonText("[1, 2, 3]");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.root.size(), 3u);
}

TEST(JsonFile, BlankTextIsMissing) {
    for (const char* text : {"", "\n", " \r\n\t "}) {
        // Blank text gives Missing rather than Malformed even when an object root is demanded, and
        // there is no problem text to show.
        const JsonFileResult result = parseJsonText(text, Json::objectValue);
        EXPECT_EQ(result.status, JsonFileStatus::Missing) << text;
        EXPECT_TRUE(result.problem.empty());
    }
}

TEST(JsonFile, FilesAreReadMissingOrUnreadable) {
    TempFolder temp;
    const fs::path good = temp.write("good.json", "\xEF\xBB\xBF{\r\n  \"a\" : 1\r\n}\r\n");
    JsonFileResult result = readJsonFile(good, Json::objectValue);
    ASSERT_TRUE(result.ok()) << result.problem;
    EXPECT_EQ(result.root["a"].asInt(), 1);

    EXPECT_EQ(readJsonFile(temp.path / "absent.json").status, JsonFileStatus::Missing);
    EXPECT_EQ(readJsonFile(temp.write("blank.json", "\n\n")).status, JsonFileStatus::Missing);

    // A folder exists but cannot be read as a file, which sets Unreadable apart from Missing. The
    // problem is the system's own text for that error.
    result = readJsonFile(temp.path);
    EXPECT_EQ(result.status, JsonFileStatus::Unreadable);
    EXPECT_EQ(result.problem, std::make_error_code(std::errc::is_a_directory).message());

    result = readJsonFile(temp.write("deep.json", std::string(5000, '[')));
    EXPECT_EQ(result.status, JsonFileStatus::Malformed);
}

TEST(JsonFile, DataFileFailuresAreLoggedWithTheLoadersMessages) {
    TempFolder temp;
    LogCapture log;
    // Starting from 7 shows that a failed read resets the caller's value to null instead of
    // leaving old data in it.
    Json::Value root(7);
    const fs::path missing = temp.path / "shapesets.json";
    EXPECT_FALSE(readJsonDataFile(missing, root));
    EXPECT_TRUE(root.isNull());
    ASSERT_EQ(log.lines.size(), 1u);
    // A missing file logs the heading alone; a parse error or a folder adds a second line with the
    // reason.
    EXPECT_EQ(log.lines[0], "Failed to open file '" + missing.generic_string() + "':\n");

    log.lines.clear();
    const fs::path deep = temp.write("deep.json", std::string(5000, '['));
    EXPECT_FALSE(readJsonDataFile(deep, root));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Failed to parse file '" + deep.generic_string() + "':\n");
    EXPECT_THAT(log.lines[1], HasSubstr("deeper than 1000 levels"));

    log.lines.clear();
    EXPECT_FALSE(readJsonDataFile(temp.path, root));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Failed to open file '" + temp.path.generic_string() + "':\n");
    EXPECT_EQ(log.lines[1], std::make_error_code(std::errc::is_a_directory).message() + "\n");

    log.lines.clear();
    // Passing false as the third argument silences the log, yet the result still reports the
    // failure.
    EXPECT_FALSE(readJsonDataFile(deep, root, false));
    EXPECT_TRUE(log.lines.empty());

    EXPECT_TRUE(readJsonDataFile(temp.write("ok.json", "{ \"shapeSetList\" : [] }"), root));
    EXPECT_TRUE(root.isObject());
    EXPECT_TRUE(log.lines.empty());
}

TEST(JsonFile, DataFileFailuresAlsoReachStandardError) {
    TempFolder temp;
    LogCapture log;
    Json::Value root;
    const fs::path broken = temp.write("LoadingScreenTexts.json", "{ \"LoadingTexts\" : [ }");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readJsonDataFile(broken, root));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, StartsWith("Failed to parse file '" + broken.generic_string() + "':\n* Line 1"));
    EXPECT_EQ(err, log.all());
}

} // namespace
