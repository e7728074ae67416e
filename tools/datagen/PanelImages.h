#pragma once

#include <filesystem>
#include <string>

// The part panels' image sets, written below dataDir / "Gui":
//   Textures/SequenceRotation.png  the sequence controller's cell pictures: a dial swept by the
//                                  cell's angle, one picture per 15 degrees from -360 to 360 for
//                                  each of the four cell looks (plain, "start_", "selected_",
//                                  "selected_start_");
//   Textures/TruthTables.png       the logic gate's truth-table rows "FFF" to "TTT": two input
//                                  lamps, an arrow and the output lamp;
//   MyGUI/PanelImages.xml          the image sets "SequenceRotationSet" (groups such as
//                                  "selected_start_negative"; items named by the value text,
//                                  "+15", "+-0", "-30", for every whole degree of the group's
//                                  sign) and "LogicTruthTables" (group "TruthTables").
class PanelImages {
public:
    static constexpr const char* RotationSet = "SequenceRotationSet";
    static constexpr const char* TruthTableSet = "LogicTruthTables";
    static constexpr const char* TruthTableGroup = "TruthTables";
    static constexpr int RotationWidth = 80;
    static constexpr int RotationHeight = 60;
    static constexpr int TruthWidth = 150;
    static constexpr int TruthHeight = 50;
    static constexpr int MaxDegrees = 360;
    static constexpr int PictureStep = 15;

    // The text a cell shows for a value: "+" before positive values, "+-" before 0.
    static std::string valueText(int value);

    static bool generate(const std::filesystem::path& dataDir);
};
