// The editor tools. So far the error box: with nothing drawn yet, its text goes
// to the console's debug output and the box is dismissed at once.

#include "render/editor_tools.h"
#include "sdk/os.h"

#include <cstdarg>
#include <cstdio>

namespace {
CEditorTools ourEditorTools;
} // namespace

CEditorTools* gEd = &ourEditorTools;

void CEditorTools::error(const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    OSReport("Error\n%s\n", text);
}
