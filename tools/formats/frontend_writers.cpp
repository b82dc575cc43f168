// Writers of the front end's files.

#include "tools/formats/frontend_writers.h"

namespace testsupport {

// Puts together the credits text and the menu levels, the latter as lists of actors whose
// properties are all text. Small builders make one camera point, station, hero or path each, and
// the sample functions gather them into a level and name its hero. Actors refer to one another by
// name: a station's property names a camera path, and the path's hTarget names the station where
// the ride ends. An actor renamed in one place must therefore be renamed in each property that
// points at it.
std::string buildCreditsFile(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

// The empty strings are spacers: buildCreditsFile turns each into a blank line.
std::vector<std::string> sampleCredits() {
    return {"KELVANE",
            "",
            "Programming",
            "The Kelvane team",
            "",
            "Sample disc",
            "Built by its own tools",
            "",
            "Thank you for playing"};
}

// std::to_string writes six decimals, so the default focal length becomes "28.000000".
LevelActor menuCameraPoint(const std::string& name, const std::string& pos, float focalLength) {
    return {name, "CMenuCameraPoint", {{"pos", pos}, {"focalLength", std::to_string(focalLength)}}, {}};
}

// The station gets no position of its own unless `extra` brings a "pos". Extra properties are
// appended without a look for duplicates, so a second hCameraPoint would stand beside the first.
LevelActor menuStation(const std::string& name, const std::string& className, const std::string& cameraPoint,
                       const std::vector<LevelProperty>& extra) {
    LevelActor a{name, className, {{"hCameraPoint", cameraPoint}}, {}};
    a.properties.insert(a.properties.end(), extra.begin(), extra.end());
    return a;
}

// An empty argument leaves out the whole property instead of writing a handle with no name. The
// hero stands at the origin whatever station it looks at.
LevelActor menuHero(const std::string& name, const std::string& cameraTarget,
                    const std::string& cameraTarget2, const std::string& initialPath) {
    LevelActor a{name, "CMenuHero", {{"pos", "0, 0, 0"}}, {}};
    if (!initialPath.empty()) a.properties.push_back({"hInitialPath", initialPath});
    if (!cameraTarget.empty()) a.properties.push_back({"hCameraTarget", cameraTarget});
    if (!cameraTarget2.empty()) a.properties.push_back({"hCameraTarget2", cameraTarget2});
    return a;
}

// Key positions are offsets from `pos`. A path at "0, 5, 0" with a key at 40, 0, 0 thus reaches
// 40, 5, 0, the place of the lake chooser's camera point; keys that carried the 5 feet themselves
// would ride too high.
LevelActor menuCameraPath(const std::string& name, const std::string& pos, const std::string& target,
                          const std::vector<PathKeyText>& keys) {
    std::vector<LevelProperty> properties = {{"pos", pos}};
    if (!target.empty()) properties.push_back({"hTarget", target});
    return pathActor(name, "CMenuCameraPath", properties, keys);
}

// Builds the level in stages: main menu and lake chooser, then the contest chooser, then the
// profile stations. Along x the camera points lie at -160 for the start, -120 for load and delete,
// -40 for the profiles, 0 for the main menu, 40 for the lakes and 80 for the contests. Only
// profile creation lies off this line.
LevelText sampleFrontEndLevel() {
    LevelText level;
    level.setFilename = "mainmenu";
    // The ride: two seconds from the main menu's camera point to the lake
    // chooser's, 40 feet to the right, and back.
    const auto key = [](float x, const char* duration) {
        return PathKeyText{.position = vectorText(x, 0.0f, 0.0f), .duration = duration, .tangentMode = "3"};
    };
    // The first key holds the seconds to the next one; the last key has nothing to lead to, hence
    // its "0".
    const std::vector<PathKeyText> toLevelSelect = {key(0.0f, "2"), key(40.0f, "0")};
    const std::vector<PathKeyText> back = {key(40.0f, "2"), key(0.0f, "0")};
    level.actors = {
        menuHero("MenuHero", "MenuStation_MainMenu0", "MenuStation_MainMenu0"),
        menuCameraPoint("CameraPoint_MainMenu", "0, 5, 0"),
        menuCameraPoint("CameraPoint_LevelSelect", "40, 5, 0"),
        menuStation(
            "MenuStation_MainMenu0", "CMenuStation_MainMenu", "CameraPoint_MainMenu",
            {{"hPath_cancel", "Path_MainMenuToProfiles"}, {"hPath_levelselect", "Path_ToLevelSelect"}}),
        menuStation("MenuStation_LevelSelect0", "CMenuStation_LevelSelect", "CameraPoint_LevelSelect",
                    {{"pos", "40, 5, 15"}, {"hPath_back", "Path_BackToMainMenu"}}),
        menuCameraPath("Path_ToLevelSelect", "0, 5, 0", "MenuStation_LevelSelect0", toLevelSelect),
        menuCameraPath("Path_BackToMainMenu", "0, 5, 0", "MenuStation_MainMenu0", back),
    };
    // The contest chooser, 40 feet beyond the lake chooser, with its ride back.
    for (LevelActor& a : level.actors)
        if (a.name == "MenuStation_MainMenu0")
            a.properties.push_back({"hPath_minigameselect", "Path_ToChallenges"});
    // The main menu's station was given the path into this group just above, found by its name.
    // The ride back skips the lake chooser and covers all 80 feet in the same two seconds.
    const std::vector<LevelActor> challenges = {
        menuCameraPoint("CameraPoint_Challenges", "80, 5, 0"),
        menuStation("MenuStation_MiniGameSelect0", "CMenuStation_MiniGameSelect", "CameraPoint_Challenges",
                    {{"pos", "80, 5, 15"}, {"hPath_back", "Path_ChallengesToMainMenu"}}),
        menuCameraPath("Path_ToChallenges", "0, 5, 0", "MenuStation_MiniGameSelect0",
                       {key(0.0f, "2"), key(80.0f, "0")}),
        menuCameraPath("Path_ChallengesToMainMenu", "0, 5, 0", "MenuStation_MainMenu0",
                       {key(80.0f, "2"), key(0.0f, "0")}),
    };
    level.actors.insert(level.actors.end(), challenges.begin(), challenges.end());
    // The profile stations stand in a row to the left of the main menu: the
    // start station, the profiles station and load and delete, 40 feet
    // apart, with a ride of two seconds along each stretch.
    const auto ride = [&](const char* name, float from, float to, const char* target) {
        // Appends to the level at once, so the calls below also set the order of the actors. Both
        // ends lie on the x axis.
        level.actors.push_back(menuCameraPath(name, "0, 5, 0", target, {key(from, "2"), key(to, "0")}));
    };
    // Profile creation stands apart, where its angler is dressed: its camera
    // point 14 feet before the angler, looking at it.
    const std::string creation = vectorText(-430.13f, 0.0f, 352.54f);
    // Takes whole positions where `ride` takes x alone, because profile creation lies off the x
    // axis.
    const auto rideTo = [&](const char* name, const std::string& from, const std::string& to,
                            const char* target) {
        level.actors.push_back(
            menuCameraPath(name, "0, 5, 0", target,
                           {PathKeyText{.position = from, .duration = "2", .tangentMode = "3"},
                            PathKeyText{.position = to, .duration = "0", .tangentMode = "3"}}));
    };
    const auto point = [&](const char* name, float x) {
        level.actors.push_back(menuCameraPoint(name, vectorText(x, 5.0f, 0.0f)));
    };
    point("CameraPoint_Start", -160.0f);
    point("CameraPoint_Profiles", -40.0f);
    // Shares x and z with `creation`, which has height 0 because the path's own position adds the
    // 5 feet. The angler below stands at z 352.54 + 14 = 366.54, so the three places must be moved
    // together.
    level.actors.push_back(menuCameraPoint("CameraPoint_CreateProfile", vectorText(-430.13f, 5.0f, 352.54f)));
    point("CameraPoint_LoadDeleteProfile", -120.0f);
    level.actors.push_back(menuStation("MenuStation_Start0", "CMenuStation_Start", "CameraPoint_Start"));
    // The main menu's cancel path leads here. No ride goes straight back: the main menu is reached
    // through profile creation or load and delete.
    level.actors.push_back(menuStation("MenuStation_Profiles0", "CMenuStation_Profiles",
                                       "CameraPoint_Profiles",
                                       {{"hPath_createprofile", "Path_ProfilesToCreate"},
                                        {"hPath_loaddeleteprofile", "Path_ProfilesToLoadDelete"}}));
    // hAngler names the actor added next; the order does not matter here, since the handle is only
    // text at this point.
    level.actors.push_back(menuStation("MenuStation_CreateProfile0", "CMenuStation_CreateProfile",
                                       "CameraPoint_CreateProfile",
                                       {{"pos", "-424, 5, 366"},
                                        {"hPath_mainmenu", "Path_CreateToMainMenu"},
                                        {"hPath_cancel", "Path_CreateToProfiles"},
                                        {"hAngler", "Angler"}}));
    // The angler the player dresses at profile creation (the load-and-delete
    // station borrows it), where the station stands it.
    level.actors.push_back(
        {"Angler", "CAngler", {{"pos", "-430.13, 2.9, 366.54"}, {"modelInstance", "Angler_cau_m.dfm"}}, {}});
    level.actors.push_back(menuStation(
        "MenuStation_LoadDeleteProfile0", "CMenuStation_LoadDeleteProfile", "CameraPoint_LoadDeleteProfile",
        {{"hPath_mainmenu", "Path_LoadDeleteToMainMenu"}, {"hPath_back", "Path_LoadDeleteToProfiles"}}));
    // Each path from here on answers to a property of a station above, such as hPath_cancel of the
    // main menu for this one. Its two ends must match the x of the camera points it joins, here 0
    // and -40.
    ride("Path_MainMenuToProfiles", 0.0f, -40.0f, "MenuStation_Profiles0");
    rideTo("Path_ProfilesToCreate", vectorText(-40.0f, 0.0f, 0.0f), creation, "MenuStation_CreateProfile0");
    ride("Path_ProfilesToLoadDelete", -40.0f, -120.0f, "MenuStation_LoadDeleteProfile0");
    rideTo("Path_CreateToMainMenu", creation, vectorText(0.0f, 0.0f, 0.0f), "MenuStation_MainMenu0");
    rideTo("Path_CreateToProfiles", creation, vectorText(-40.0f, 0.0f, 0.0f), "MenuStation_Profiles0");
    ride("Path_LoadDeleteToMainMenu", -120.0f, 0.0f, "MenuStation_MainMenu0");
    ride("Path_LoadDeleteToProfiles", -120.0f, -40.0f, "MenuStation_Profiles0");
    // The second string must be the name given to menuHero above.
    level.heroes = {{"hero_0", "MenuHero"}};
    return level;
}

namespace {

// A two-second ride along the x axis, at the camera points' height.
std::vector<PathKeyText> rideAlongX(float from, float to) {
    // Gives the same two keys as the front-end level's own rides, for the store and the aquarium
    // to share. From 0 to -40 the first key is at x 0 with "2", the second at x -40 with "0".
    return {PathKeyText{.position = vectorText(from, 0.0f, 0.0f), .duration = "2", .tangentMode = "3"},
            PathKeyText{.position = vectorText(to, 0.0f, 0.0f), .duration = "0", .tangentMode = "3"}};
}

} // namespace

// The lodge is the hub: each shop has one ride out and one ride back, and none joins the two
// shops. The second camera target is empty, so the hero gets only hCameraTarget.
LevelText sampleStoreLevel() {
    LevelText level;
    level.setFilename = "mainmenu";
    level.actors = {
        menuHero("MenuHero", "MenuStation_Orvanta0", ""),
        menuCameraPoint("CameraPoint_Lodge", "0, 5, 0"),
        menuCameraPoint("CameraPoint_Equipment", "40, 5, 0"),
        menuCameraPoint("CameraPoint_BoatShop", "-40, 5, 0"),
        menuStation("MenuStation_Orvanta0", "CMenuStation_Orvanta", "CameraPoint_Lodge",
                    {{"hPath_equipment", "Path_ToEquipment"}, {"hPath_boatshop", "Path_ToBoatShop"}}),
        menuStation("MenuStation_Equipment0", "CMenuStation_Orvanta_Equipment", "CameraPoint_Equipment",
                    {{"hPath_back", "Path_EquipmentToLodge"}}),
        menuStation("MenuStation_BoatMotors0", "CMenuStation_BoatMotors", "CameraPoint_BoatShop",
                    {{"pos", "-40, 5, 15"}, {"hPath_back", "Path_BoatShopToLodge"}}),
        menuCameraPath("Path_ToEquipment", "0, 5, 0", "MenuStation_Equipment0", rideAlongX(0.0f, 40.0f)),
        menuCameraPath("Path_EquipmentToLodge", "0, 5, 0", "MenuStation_Orvanta0", rideAlongX(40.0f, 0.0f)),
        menuCameraPath("Path_ToBoatShop", "0, 5, 0", "MenuStation_BoatMotors0", rideAlongX(0.0f, -40.0f)),
        menuCameraPath("Path_BoatShopToLodge", "0, 5, 0", "MenuStation_Orvanta0", rideAlongX(-40.0f, 0.0f)),
    };
    level.heroes = {{"hero_0", "MenuHero"}};
    return level;
}

// With a single station there is nowhere to ride, so the level has no camera paths. The station
// stands 15 feet along z from its camera point, as the lake chooser does in the front-end level.
LevelText sampleGarageLevel() {
    LevelText level;
    level.setFilename = "mainmenu";
    level.actors = {
        menuHero("MenuHero", "MenuStation_Garage0", ""),
        menuCameraPoint("CameraPoint_Garage", "0, 5, 0"),
        menuStation("MenuStation_Garage0", "CMenuStation_Garage", "CameraPoint_Garage",
                    {{"pos", "0, 5, 15"}}),
    };
    level.heroes = {{"hero_0", "MenuHero"}};
    return level;
}

// Two kinds of path meet here. The rides between entrance and room end at a station and carry
// hTarget; the close-up ends at a prop, so it is built with pathActor directly and has no target.
// These stations name their paths by nextMenu, parentMenu and path1, not by hPath_ properties.
LevelText sampleAquariumLevel() {
    LevelText level;
    level.setFilename = "mainmenu";
    // The camera path looking at the trophy: from the node's point to two
    // feet before the prop.
    const std::vector<PathKeyText> closeUp = {
        PathKeyText{.position = vectorText(0.0f, 0.0f, 0.0f), .duration = "1.5", .tangentMode = "3"},
        PathKeyText{.position = vectorText(0.0f, 0.0f, 8.0f), .duration = "0", .tangentMode = "3"}};
    // The close-up path stands at z 0 and its last key adds 8, which leaves two feet to the prop
    // at z 10. Moving the prop along z means changing that key as well.
    level.actors = {
        menuHero("MenuHero", "MenuStation_Aquarium0", ""),
        menuCameraPoint("CameraPoint_Entrance", "0, 5, 0"),
        menuCameraPoint("CameraPoint_Room", "40, 5, 0"),
        menuStation("MenuStation_Aquarium0", "CMenuStation_Aquarium", "CameraPoint_Entrance",
                    {{"nextMenu", "Path_IntoRoom"}}),
        menuStation("MenuStation_TrophyRoom0", "CMenuStation_TrophyRoomNode", "CameraPoint_Room",
                    {{"pos", "40, 5, 15"},
                     {"parentMenu", "Path_BackToEntrance"},
                     {"path1", "CameraPath_Trophy1"},
                     {"trophyProp1", "TrophyProp_Bass"}}),
        LevelActor{"TrophyProp_Bass",
                   "CTrophyProp",
                   {{"pos", "40, 4, 10"}, {"animalClassName", "CLMBass"}, {"animalOffset", "1"}},
                   {}},
        pathActor("CameraPath_Trophy1", "CCameraPathActor", {{"pos", "40, 5, 0"}}, closeUp),
        menuCameraPath("Path_IntoRoom", "0, 5, 0", "MenuStation_TrophyRoom0", rideAlongX(0.0f, 40.0f)),
        menuCameraPath("Path_BackToEntrance", "0, 5, 0", "MenuStation_Aquarium0", rideAlongX(40.0f, 0.0f)),
    };
    level.heroes = {{"hero_0", "MenuHero"}};
    return level;
}

// Names are written with forward slashes and include the folder. The fixed list has 19 names and
// the loop adds nine, 28 in all.
std::vector<std::string> sampleStoreTextureNames() {
    std::vector<std::string> names = {
        "ui/amistad360.tex",
        "ui/fork360.tex",
        "ui/guntersville360.tex",
        "ui/ouachita360.tex",
        "ui/wylie360.tex",
        "ui/oneida360.tex",
        "ui/pickwick360.tex",
        "ui/tablerock360.tex",
        "ui/champlain360.tex",
        "ui/toho360.tex",
        "ui/orvanta_boatGarage.tex",
        "ui/MENU_GARAGE_BG_DIFF.tex",
        "ui/MENU_GARAGE_HIGHLIGHT_A_DIFF.tex",
        "ui/MENU_GARAGE_HIGHLIGHT_B_DIFF.tex",
        "ui/MENU_GARAGE_HIGHLIGHT_C_DIFF.tex",
        "ui/MENU_GARAGE_SELECTIONARM_DIFF.tex",
        // The trophy room's information panel.
        "ui/trophyRoomTitle.tex",
        "ui/trophyHUD.tex",
        "ui/trophyHUDZoomed.tex",
    };
    // Both bounds are included: "ui/boat1.tex" to "ui/boat9.tex", with no leading zeros.
    for (int i = 1; i <= 9; ++i) names.push_back("ui/boat" + std::to_string(i) + ".tex");
    return names;
}

} // namespace testsupport
