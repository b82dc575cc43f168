// The menu layer's controller.

#include "ui/menu.h"

#include <cstdio>

namespace {
CMenuController theMenuController;
} // namespace

CMenuController* gMenuController = &theMenuController;

void CMenuController::setMessage(const char* text) {
    std::snprintf(message, sizeof message, "%s", text ? text : "");
}
