// The characters' generator: the same bytes on every run, and every material its models name
// is defined by the game's material scripts.
#include "CharacterMeshes.h"

#include "BrasswickPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Generates the characters' files twice into a scratch folder and compares the results byte by
// byte, then builds the same kinds of models in memory and looks up their material names among the
// declarations in the source data. The two tests share nothing, and the second writes no files.
// Reading is done in binary, so no byte is changed on the way; a file that cannot be opened gives
// an empty string.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CharacterMeshes, TwoRunsWriteTheListedFilesWithIdenticalBytes) {
    // The process number keeps runs that happen at the same time out of each other's folder.
    const fs::path base = fs::temp_directory_path() / ("character-meshes-" + std::to_string(getpid()));
    fs::remove_all(base);
    ASSERT_TRUE(CharacterMeshes::generate(base / "a"));
    ASSERT_TRUE(CharacterMeshes::generate(base / "b"));
    std::set<std::string> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(base / "a" / "Character")) {
        written.insert(entry.path().filename().string());
    }
    const std::vector<std::string> listed = CharacterMeshes::fileNames();
    // Compared as sets, so order does not matter, but a missing file and an unlisted one both
    // fail.
    EXPECT_EQ(written, std::set<std::string>(listed.begin(), listed.end()));
    for (const std::string& name : written) {
        const std::string first = readBytes(base / "a" / "Character" / name);
        // Also rules out two unreadable files passing as equal because both came back empty.
        EXPECT_GT(first.size(), 100u) << name;
        EXPECT_EQ(first, readBytes(base / "b" / "Character" / name)) << name;
    }
    fs::remove_all(base);
}

TEST(CharacterMeshes, EveryMaterialTheModelsNameIsDefined) {
    std::set<std::string> defined;
    // From "  material Foo/Bar : Base" this takes "Foo/Bar"; the name ends at a space, a colon or
    // a brace. A line commented out with slashes does not match.
    const std::regex declaration(R"(^\s*material\s+([^\s:{]+))");
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(fs::path(BRASSWICK_SOURCE_DIR) / "data")) {
        if (entry.path().extension() != ".material") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (std::regex_search(line, match, declaration)) {
                defined.insert(match[1]);
            }
        }
    }
    std::vector<PartMeshModel> models = {CharacterMeshes::makeBackpack(), CharacterMeshes::makeArms(),
                                         CharacterMeshes::makeHands()};
    // Every character is combined with every part, once with 1 and once with 2.
    for (const std::string& character : CharacterMeshes::characterNames()) {
        for (const std::string& part : CharacterMeshes::partNames()) {
            models.push_back(CharacterMeshes::makeFeature(character, part, 1));
            models.push_back(CharacterMeshes::makeFeature(character, part, 2));
        }
    }
    for (const std::string& tool : CharacterMeshes::toolNames()) {
        models.push_back(CharacterMeshes::makeHeldTool(tool));
        models.push_back(CharacterMeshes::makeHandsTool(tool));
    }
    for (const PartMeshModel& model : models) {
        ASSERT_FALSE(model.subMeshes.empty());
        for (const PartMeshModel::SubMesh& sub : model.subMeshes) {
            EXPECT_EQ(defined.count(sub.material), 1u) << sub.material;
            EXPECT_FALSE(sub.indices.empty()) << sub.material;
        }
    }
}
