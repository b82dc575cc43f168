// Writers of the front end's files: the credit lines ("data\Credits.txt") and
// front-end levels (menu stations with their camera points, the menu hero and
// camera paths with their key blocks). Tests, the sample disc and the fuzz
// seeds build them through these.
#pragma once

#include "tools/formats/level_writers.h"
#include "tools/formats/path_writers.h"

#include <string>
#include <vector>

namespace testsupport {

// One line of text per credit line, each ended by the given line end.
std::string buildCreditsFile(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n");
// The sample disc's credits.
std::vector<std::string> sampleCredits();

// Actors of a front-end level. Positions are "x, y, z"; handles name actors.
LevelActor menuCameraPoint(const std::string& name, const std::string& pos, float focalLength = 28.0f);
// A station of the given placeable class standing at its camera point; the
// extra properties follow (the main menu's paths, the lake chooser's back
// path and radius).
LevelActor menuStation(const std::string& name, const std::string& className, const std::string& cameraPoint,
                       const std::vector<LevelProperty>& extra = {});
// The menu hero: its camera target, camera target 2 and initial path (each
// left out when empty).
LevelActor menuHero(const std::string& name, const std::string& cameraTarget,
                    const std::string& cameraTarget2, const std::string& initialPath = "");
// A front-end camera path (its keys written by the path writers) leading to
// the target station; no target when empty.
LevelActor menuCameraPath(const std::string& name, const std::string& pos, const std::string& target,
                          const std::vector<PathKeyText>& keys);

// The sample disc's "MAINMENU_OUTDOOR.lvl": the hero resting at the main menu,
// the lake chooser 40 feet to the right, and the paths between the two; to
// the left the start, profiles, profile-creation and load-and-delete
// stations with the paths between them and back to the main menu.
LevelText sampleFrontEndLevel();

// The sample disc's store level "MAINMENU_ORVANTA.lvl": the hero resting at
// the store lodge, the equipment store 40 feet to its right and the boat shop
// 40 feet to its left, with the paths there and back.
LevelText sampleStoreLevel();
// The sample disc's "MAINMENU_GARAGE.lvl": the garage's one station.
LevelText sampleGarageLevel();
// The sample disc's "MAINMENU_AQUARIUM.lvl": the entrance, one room node with
// one trophy prop of a bass and a two-key camera path looking at it, and the
// paths between the two.
LevelText sampleAquariumLevel();
// The textures the store, garage, boat shop and contest chooser cache, by
// their names on the disc ("ui/boat1.tex" and so on).
std::vector<std::string> sampleStoreTextureNames();

} // namespace testsupport
