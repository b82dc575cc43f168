// Writers of the front end's files.

#include "tools/formats/frontend_writers.h"

#include <cstdio>

namespace testsupport {

namespace {

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

std::string triple(float a, float b, float c) {
    return number(a) + ", " + number(b) + ", " + number(c);
}

} // namespace

std::string buildCreditsFile(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

std::vector<std::string> sampleCredits() {
    return {"KELVANE", "", "Programming", "The Kelvane team", "", "Sample disc", "Built by its own tools", "",
            "Thank you for playing"};
}

LevelBlock cameraPathKeysBlock(const std::vector<FrontEndKey>& keys) {
    LevelBlock block{"Keys", {{"KeyCount", std::to_string(keys.size())}}, {}};
    for (size_t i = 0; i < keys.size(); ++i) {
        const FrontEndKey& k = keys[i];
        block.blocks.push_back({"Key_" + std::to_string(i),
                                {{"position", triple(k.x, k.y, k.z)},
                                 {"orient", triple(k.pitch, k.heading, k.bank)},
                                 {"duration", number(k.duration)}},
                                {}});
    }
    return block;
}

LevelActor menuCameraPoint(const std::string& name, const std::string& pos, float focalLength) {
    return {name, "CMenuCameraPoint", {{"pos", pos}, {"focalLength", number(focalLength)}}, {}};
}

LevelActor menuStation(const std::string& name, const std::string& className, const std::string& cameraPoint,
                       const std::vector<LevelProperty>& extra) {
    LevelActor a{name, className, {{"hCameraPoint", cameraPoint}}, {}};
    a.properties.insert(a.properties.end(), extra.begin(), extra.end());
    return a;
}

LevelActor menuHero(const std::string& name, const std::string& cameraTarget, const std::string& cameraTarget2,
                    const std::string& initialPath) {
    LevelActor a{name, "CMenuHero", {{"pos", "0, 0, 0"}}, {}};
    if (!initialPath.empty()) a.properties.push_back({"hInitialPath", initialPath});
    if (!cameraTarget.empty()) a.properties.push_back({"hCameraTarget", cameraTarget});
    if (!cameraTarget2.empty()) a.properties.push_back({"hCameraTarget2", cameraTarget2});
    return a;
}

LevelActor menuCameraPath(const std::string& name, const std::string& pos, const std::string& target,
                          const std::vector<FrontEndKey>& keys) {
    LevelActor a{name, "CMenuCameraPath", {{"pos", pos}}, {cameraPathKeysBlock(keys)}};
    if (!target.empty()) a.properties.push_back({"hTarget", target});
    return a;
}

LevelText sampleFrontEndLevel() {
    LevelText level;
    level.setFilename = "mainmenu";
    // The ride: two seconds from the main menu's camera point to the lake
    // chooser's, 40 feet to the right, and back.
    const std::vector<FrontEndKey> toLevelSelect = {{.duration = 2.0f}, {.x = 40.0f, .duration = 0.0f}};
    const std::vector<FrontEndKey> back = {{.x = 40.0f, .duration = 2.0f}, {.duration = 0.0f}};
    level.actors = {
        menuHero("MenuHero", "MenuStation_MainMenu0", "MenuStation_MainMenu0"),
        menuCameraPoint("CameraPoint_MainMenu", "0, 5, 0"),
        menuCameraPoint("CameraPoint_LevelSelect", "40, 5, 0"),
        menuStation("MenuStation_MainMenu0", "CMenuStation_MainMenu", "CameraPoint_MainMenu",
                    {{"hPath_levelselect", "Path_ToLevelSelect"}}),
        menuStation("MenuStation_LevelSelect0", "CMenuStation_LevelSelect", "CameraPoint_LevelSelect",
                    {{"pos", "40, 5, 15"}, {"hPath_back", "Path_BackToMainMenu"}}),
        menuCameraPath("Path_ToLevelSelect", "0, 5, 0", "MenuStation_LevelSelect0", toLevelSelect),
        menuCameraPath("Path_BackToMainMenu", "0, 5, 0", "MenuStation_MainMenu0", back),
    };
    level.heroes = {{"hero_0", "MenuHero"}};
    return level;
}

} // namespace testsupport
