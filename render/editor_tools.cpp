// The editor tools. So far the error box: with nothing drawn yet, its text goes
// to the console's debug output and the box is dismissed at once.

#include "render/editor_tools.h"
#include "sdk/os.h"
#include "platform/gtfo.h"

#include <cstdarg>
#include <cstdio>

namespace {
CEditorTools ourEditorTools;
} // namespace

CEditorTools* gEd = &ourEditorTools;

uint32_t CEditorTools::windowBackgroundColor;
uint32_t CEditorTools::windowBorderLightColor;
uint32_t CEditorTools::windowBorderDarkColor;
uint32_t CEditorTools::windowTitleColor;
uint32_t CEditorTools::windowTitleBarColor;
uint32_t CEditorTools::messageTextColor;
uint32_t CEditorTools::warningTextColor;
uint32_t CEditorTools::errorTextColor;
uint32_t CEditorTools::inputStringHiliteColor;
uint32_t CEditorTools::inputStringTextColor;
uint32_t CEditorTools::inputStringCursorColor;
uint32_t CEditorTools::statusWindowTextColor;
uint32_t CEditorTools::inputPromptColor;
uint32_t CEditorTools::inputConfirmedColor;
uint32_t CEditorTools::fullScreenStatusMessageTextColor;
uint32_t CEditorTools::percentageBarBackgroundColor;
uint32_t CEditorTools::percentageBarColor;
uint32_t CEditorTools::percentageBarBorderLightColor;
uint32_t CEditorTools::percentageBarBorderDarkColor;
uint32_t CEditorTools::axisLabelColor;
uint32_t CEditorTools::pickListTextColor;
uint32_t CEditorTools::pickListDisabledTextColor;
uint32_t CEditorTools::pickListHiliteColor;
uint32_t CEditorTools::pickListConfirmedColor;
uint32_t CEditorTools::pickListColumSeparatorColor;
uint32_t CEditorTools::scrollBarTrackColor;
uint32_t CEditorTools::scrollBarTrackBorderColor;
uint32_t CEditorTools::buttonColor;
uint32_t CEditorTools::buttonTextColor;
uint32_t CEditorTools::buttonArrowColor;
uint32_t CEditorTools::buttonBorderLightColor;
uint32_t CEditorTools::buttonBorderDarkColor;

void CEditorTools::defaultColors() {
    windowBackgroundColor = 0xFF000000;
    windowBorderLightColor = 0xFFC0C0C0;
    windowBorderDarkColor = 0xFFC0C0C0;
    windowTitleColor = 0xFFFFFF00;
    windowTitleBarColor = 0xFF000000;
    messageTextColor = 0xFFFFFFFF;
    warningTextColor = 0xFFFFFFFF;
    errorTextColor = 0xFFFFFFFF;
    inputStringHiliteColor = 0xFF000080;
    inputStringTextColor = 0xFFFFFFFF;
    inputStringCursorColor = 0xFFFFFFFF;
    statusWindowTextColor = 0xFFFFFFFF;
    inputPromptColor = 0xFFFFFFFF;
    inputConfirmedColor = 0xFF00FF00;
    fullScreenStatusMessageTextColor = 0xFFFFFFFF;
    percentageBarBackgroundColor = 0xFF000000;
    percentageBarColor = 0xFF000080;
    percentageBarBorderLightColor = 0xFFFFFFFF;
    percentageBarBorderDarkColor = 0xFFFFFFFF;
    axisLabelColor = 0xFFFFFFFF;
    pickListTextColor = 0xFFFFFFFF;
    pickListDisabledTextColor = 0xFF808080;
    pickListHiliteColor = 0xFF008000;
    pickListConfirmedColor = 0xFF00FF00;
    pickListColumSeparatorColor = 0xFFC0C0C0;
    scrollBarTrackColor = 0xFF000000;
    scrollBarTrackBorderColor = 0xFFC0C0C0;
    buttonColor = 0xFFC0C0C0;
    buttonTextColor = 0xFF000000;
    buttonArrowColor = 0xFF000000;
    buttonBorderLightColor = 0xFFFFFFFF;
    buttonBorderDarkColor = 0xFF808080;
}

void CEditorTools::error(const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    OSReport("Error\n%s\n", text);
}

namespace {

void showFatalErrorBox(const char* report, const char* file, int line) {
    gEd->error("FATAL ERROR\n%s\nFile: %s line: %d", report, file, line);
}

} // namespace

void registerFatalErrorBox() {
    gtfoErrorBoxHook = showFatalErrorBox;
}

void formatMemorySizeStringApprox(double bytes, char* out) {
    constexpr double kK = 1024.0, kM = kK * 1024.0, kG = kM * 1024.0;
    constexpr size_t kOut = 32;
    if (bytes < 1)
        std::snprintf(out, kOut, "0");
    else if (bytes < kK)
        std::snprintf(out, kOut, "%db", static_cast<int>(bytes));
    else if (bytes < 10 * kK)
        std::snprintf(out, kOut, "%1.2fKB", bytes / kK);
    else if (bytes < 100 * kK)
        std::snprintf(out, kOut, "%2.lfKB", bytes / kK);
    else if (bytes < kM)
        std::snprintf(out, kOut, "%3.0fKB", bytes / kK);
    else if (bytes < 10 * kM)
        std::snprintf(out, kOut, "%1.2fMB", bytes / kM);
    else if (bytes < 100 * kM)
        std::snprintf(out, kOut, "%2.lfMB", bytes / kM);
    else if (bytes < kG)
        std::snprintf(out, kOut, "%3.0fMB", bytes / kM);
    else
        std::snprintf(out, kOut, "%1.2fGB", bytes / kG);
}
