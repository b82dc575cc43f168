// The editor tools: the message box, the queue of debug primitives, the busy
// counter, memory sizes and the script class.

#include "render/editor_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/qestring.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/gcvideo.h"
#include "platform/gtfo.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/os.h"

namespace {
// Shows blocking message boxes and keeps short-lived debug primitives for the display list, which
// scripts can queue too. A queue method takes a slot from findQueueSlot, builds a record on the
// stack and copies its bytes into the slot. addQueuedRenderCallsToDisplayList submits the held
// records without removing them; processQueuedRenderCalls counts their frames down and frees the
// expired ones. Script calls pass through the proxies and the veska_ methods to the same queue.
// Warnings and errors go to the debug output and then, unless the run is non-interactive, to
// messageUI, which loops until a key closes it.
CEditorTools ourEditorTools;
} // namespace

CEditorTools* gEd = &ourEditorTools;
int gBusyCounter = 0;
CBitFont* const* CEditorTools::fontSource = nullptr;
// While this is null, messages count as interactive and showMessage opens the box.
const bool* CEditorTools::nonInteractiveSource = nullptr;

// The colours are 0 until defaultColors runs. They are packed as scriptColour does it: alpha in
// the top byte, then red, green and blue, so 0xFF000080 is an opaque dark blue.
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

// --- the message box ----------------------------------------------------------------------

void messageUI(const char* title, const char* text, uint32_t titleColour) {
    constexpr int kLines = 12, kLineSize = 160; // 159 characters and the terminator
    clearInput();
    {
        const int locked = CMini3D::lockMutex();
        // The box can be raised in the middle of a frame. The open scene and any special render
        // target have to be closed before the loop below begins scenes of its own; they are not
        // reopened on return.
        CMini3D::endScene();
        if (CMini3D::renderToTextureFlag) CMini3D::endRenderToTexture();
        if (CMini3D::inCubeMapRender) CMini3D::endCubeMapRender();
        if (CMini3D::inShadowMapRender) CMini3D::endShadowMapRender();
        if (CMini3D::inShadowCubeRender) CMini3D::endShadowCubeRender();
        // lockMutex's result tells whether there is a lock to give back, so the unlock depends on
        // it here and in the loop.
        if (locked) CMini3D::unlockMutex();
    }
    if (gPlayingVideo) stopVideo();
    // The caller's menu control mode is put back after the loop, so the box can be opened from any
    // mode.
    const int savedMode = getMenuControlMode();
    setMenuControlMode(1);

    CBitFont* font = CEditorTools::font();
    // A tenth of the width stays free on each side: at 640 pixels the text starts at 64 and wraps
    // at 512.
    const float margin = 0.1f * static_cast<float>(PIXX);
    const float top = 0.25f * static_cast<float>(PIXY);
    char lines[kLines][kLineSize] = {};
    int lineCount = 0;
    float lineHeight = 0.0f;
    if (font) {
        lineHeight = static_cast<float>(font->tallestChar) * font->scale;
        lineCount = font->wrapText(text ? text : "", &lines[0][0], kLines, kLineSize,
                                   static_cast<float>(PIXX) - 2.0f * margin);
        // Keeps the drawing loop inside the lines array, whatever count the wrapping returns.
        lineCount = std::clamp(lineCount, 0, kLines);
    }
    // Each frame also polls the Remotes (the menu keys come from the first)
    // and looks at the power and reset buttons, so the run can still end.
    while (!gKey->debounce(kKeyEnter) && !gKey->debounce(kKeyEscape)) {
        // The lock is taken anew for each frame and given back before the buttons and controls are
        // polled.
        const int locked = CMini3D::lockMutex();
        CMini3D::beginScene();
        CMini3D::setValidStates();
        CMini3D::clear(3);
        CMini3D::setWindow(0, 0, static_cast<float>(PIXX), static_cast<float>(PIXY));
        if (font) {
            font->drawText(title ? title : "", margin, top, titleColour, 0);
            // The text begins two line heights below the title's top, which leaves one blank line
            // between them.
            for (int i = 0; i < lineCount; ++i)
                font->drawText(lines[i], margin, top + lineHeight * static_cast<float>(2 + i), 0xFFFFFFFFu,
                               0);
        }
        // Pending text has to be flushed while the scene is still open.
        flushAllFonts();
        CMini3D::endScene();
        CMini3D::toggle();
        if (locked) CMini3D::unlockMutex();
        checkTheDamnResetButton();
        checkTheDamnResetButton2();
        pollControls();
    }
    setMenuControlMode(savedMode);
    clearInput();
}

namespace {

// Formats once into a fixed buffer, cutting the message at kMaxMessageLength characters. The
// non-interactive switch is read through its pointer on each message, so a change takes effect
// with the next one.
void showMessage(const char* title, uint32_t colour, const char* format, va_list ap) {
    char text[CEditorTools::kMaxMessageLength + 1];
    std::vsnprintf(text, sizeof text, format, ap);
    // The debug output keeps every message, box or not.
    OSReport("%s\n%s\n", title, text);
    if (CEditorTools::nonInteractiveSource && *CEditorTools::nonInteractiveSource) return;
    messageUI(title, text, colour);
}

} // namespace

void CEditorTools::warning(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    showMessage("Warning", warningTextColor, format, ap);
    va_end(ap);
}

void CEditorTools::error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    showMessage("Error", errorTextColor, format, ap);
    va_end(ap);
}

// --- the queue ----------------------------------------------------------------------------

SQueuedRenderCall* CEditorTools::findQueueSlot(const char* name, int frames) {
    const bool named = name && name[0];
    SQueuedRenderCall* call = nullptr;
    if (named)
        for (int i = 0; i < queuedCount && !call; ++i)
            if (strncasecmp(queue[i].name, name, SQueuedRenderCall::kNameLength) == 0) call = &queue[i];
    if (!call) {
        // A full queue drops the request.
        if (queuedCount >= kMaxQueuedRenderCalls) return nullptr;
        call = &queue[queuedCount++];
    }
    std::snprintf(call->name, sizeof call->name, "%s", named ? name : "");
    call->frames = frames;
    // Clears what a longer record may have left behind. A zeroed slot reads as kind 0, a
    // CDisplayListPrim_X2D, so the caller must copy its record in before the queue is submitted.
    std::memset(call->prim, 0, sizeof call->prim);
    return call;
}

void CEditorTools::queueSphere(const CVector& centre, float radius, int detail, uint32_t colour, int frames,
                               const char* name) {
    SQueuedRenderCall* call = findQueueSlot(name, frames);
    if (!call) return;
    CDisplayListPrim_Sphere sphere;
    // The defaults go in first so that the assignments below win; the fields not set here keep
    // what setDefaults gave them.
    sphere.setDefaults();
    sphere.kind = CDisplayListPrim_Sphere::kKind;
    sphere.centre = centre;
    sphere.radius = radius;
    sphere.argb = colour;
    sphere.segments = detail;
    std::memcpy(call->prim, &sphere, sizeof sphere);
}

void CEditorTools::queueLine(const CVector& from, const CVector& to, uint32_t colour, int frames,
                             const char* name) {
    SQueuedRenderCall* call = findQueueSlot(name, frames);
    if (!call) return;
    CDisplayListPrim_Line3D line;
    line.setDefaults();
    line.kind = CDisplayListPrim_Line3D::kKind;
    line.start = from;
    line.end = to;
    line.argb = colour;
    std::memcpy(call->prim, &line, sizeof line);
}

void CEditorTools::queueText3D(const char* text, const CVector& position, uint32_t colour, int frames,
                               const char* name) {
    // These tie the queue to the record's layout: the record must fit in a slot, and the text
    // limit the queue announces must match the record's array, terminator included.
    static_assert(sizeof(CDisplayListPrim_Text3DPos) <= SQueuedRenderCall::kPrimBytes);
    static_assert(CDisplayListPrim_Text3DPos::kTextSize == kMaxQueuedTextLength + 1);
    SQueuedRenderCall* call = findQueueSlot(name, frames);
    if (!call) return;
    CDisplayListPrim_Text3DPos label;
    label.setDefaults();
    label.kind = CDisplayListPrim_Text3DPos::kKind;
    label.position = position;
    label.argb = colour;
    // Longer text is cut to 215 characters, and null becomes an empty label.
    std::snprintf(label.text, sizeof label.text, "%s", text ? text : "");
    std::memcpy(call->prim, &label, sizeof label);
}

void CEditorTools::clearQueuedRenderCalls() {
    // Old entries stay in the array but are out of reach: searches stop at queuedCount, and
    // findQueueSlot resets a slot when it hands it out again.
    queuedCount = 0;
}

// Counts one frame off each call. A call queued with 60 goes on the 60th pass; one queued with 1,
// 0 or less goes on the first, so it is drawn only if the queue was submitted before that pass.
void CEditorTools::processQueuedRenderCalls() {
    for (int i = 0; i < queuedCount;) {
        // The call moved into a freed place is counted in the same pass.
        if (--queue[i].frames <= 0) {
            // Closing the gap with a move keeps the remaining calls in the order they were queued.
            std::memmove(&queue[i], &queue[i + 1],
                         static_cast<size_t>(queuedCount - i - 1) * sizeof queue[0]);
            --queuedCount;
        } else {
            ++i;
        }
    }
}

void CEditorTools::addQueuedRenderCallsToDisplayList(CDisplayList& displayList) {
    for (int i = 0; i < queuedCount; ++i)
        displayList.addPrim(*reinterpret_cast<const CDisplayListPrim*>(queue[i].prim));
}

// Keeps the low 8 bits of each component, so 256 becomes 0 and -1 becomes 255. Components 255,
// 128, 64, 0 give 0xFF804000. The unsigned casts keep the shift by 24 from overflowing an int.
uint32_t CEditorTools::scriptColour(int a, int r, int g, int b) {
    return (static_cast<uint32_t>(a) & 0xFF) << 24 | (static_cast<uint32_t>(r) & 0xFF) << 16 |
           (static_cast<uint32_t>(g) & 0xFF) << 8 | (static_cast<uint32_t>(b) & 0xFF);
}

namespace {

// The script's name with " from script" added (cut to the queue's length).
void scriptName(const char* name, char* out, size_t size) {
    // A null or empty name still yields " from script", which counts as a name in findQueueSlot,
    // so unnamed script calls share one slot and replace each other.
    std::snprintf(out, size, "%s from script", name ? name : "");
}

} // namespace

// The colour components arrive as alpha, blue, red, green and are reordered for scriptColour; keep
// both orders in step when changing either.
void CEditorTools::veska_queueSphere(const CVector& point, float radius, const char* name, int frames, int a,
                                     int b, int r, int g) {
    char full[SQueuedRenderCall::kNameLength + 1];
    scriptName(name, full, sizeof full);
    queueSphere(point, radius, 0, scriptColour(a, r, g, b), frames, full);
}

void CEditorTools::veska_queueLine(const CVector& point1, const CVector& point2, const char* name, int frames,
                                   int a, int b, int r, int g) {
    char full[SQueuedRenderCall::kNameLength + 1];
    scriptName(name, full, sizeof full);
    queueLine(point1, point2, scriptColour(a, r, g, b), frames, full);
}

void CEditorTools::veska_queueText3D(const char* text, const CVector& worldPosition, const char* name,
                                     int frames, int a, int b, int r, int g) {
    char full[SQueuedRenderCall::kNameLength + 1];
    scriptName(name, full, sizeof full);
    queueText3D(text, worldPosition, scriptColour(a, r, g, b), frames, full);
}

// --- others ---------------------------------------------------------------------------------

void CEditorTools::beginBusy() {
    // A count rather than a flag, so busy sections can nest; each beginBusy needs its endBusy.
    ++gBusyCounter;
}

void CEditorTools::endBusy() {
    --gBusyCounter;
}

void CEditorTools::getMemUsageInfo(char* out, int size) {
    // A size of 0 or less leaves the buffer untouched; a small buffer gets a cut, terminated text.
    if (size > 0)
        std::snprintf(out, static_cast<size_t>(size), "%s",
                      "No memory debug info available for this compiler.");
}

// --- the script class ---------------------------------------------------------------------

namespace {

Ptr32<CEditorTools> gEditorToolsScript;

// The arguments after the object: the name, the frames and the colour's four
// components, in the prototypes' order.
struct SScriptTail {
    const char* name;
    int frames, a, b, r, g;
};
// Each read takes the next argument, so the order of these statements is the contract with the
// prototypes. Reading them as arguments of a single call would leave the order unspecified.
SScriptTail readTail(VeskaArgs& args) {
    SScriptTail t;
    t.name = args.getString().c_str();
    t.frames = args.getInt();
    t.a = args.getInt();
    t.b = args.getInt();
    t.r = args.getInt();
    t.g = args.getInt();
    return t;
}

// Unpacks the object, then the parameters as the prototype in initClass_IMPL lists them. A null
// object raises a script exception instead of reaching the queue.
void CEditorTools_veska_queueSphere_proxy(void* block) {
    VeskaArgs args(block);
    CEditorTools* tools = args.object<CEditorTools>();
    const CVector point = args.getVector();
    const float radius = args.getFloat();
    const SScriptTail t = readTail(args);
    if (!tools) return veskaNullObjectException("CEditorTools", "veska_queueSphere");
    tools->veska_queueSphere(point, radius, t.name, t.frames, t.a, t.b, t.r, t.g);
}

void CEditorTools_veska_queueLine_proxy(void* block) {
    VeskaArgs args(block);
    CEditorTools* tools = args.object<CEditorTools>();
    const CVector point1 = args.getVector();
    const CVector point2 = args.getVector();
    const SScriptTail t = readTail(args);
    if (!tools) return veskaNullObjectException("CEditorTools", "veska_queueLine");
    tools->veska_queueLine(point1, point2, t.name, t.frames, t.a, t.b, t.r, t.g);
}

void CEditorTools_veska_queueText3D_proxy(void* block) {
    VeskaArgs args(block);
    CEditorTools* tools = args.object<CEditorTools>();
    const char* text = args.getString().c_str();
    const CVector position = args.getVector();
    const SScriptTail t = readTail(args);
    if (!tools) return veskaNullObjectException("CEditorTools", "veska_queueText3D");
    tools->veska_queueText3D(text, position, t.name, t.frames, t.a, t.b, t.r, t.g);
}

} // namespace

void CEditorTools::initClass() {
    VeskaVirtualMachine::exportClass("CEditorTools", nullptr, -1);
    // The variable is exported by address, so the pointer lives at file scope and is set before
    // scripts can reach it.
    gEditorToolsScript = gEd;
    VeskaVirtualMachine::exportGlobalVariable("CEditorTools editorTools", &gEditorToolsScript, nullptr,
                                              nullptr);
    initClass_IMPL();
}

// Each prototype must list its parameters in the order its proxy reads them. With the defaults a
// script call lasts 60 frames and is opaque white.
void CEditorTools::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction(
        "CEditorTools",
        "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, "
        "int a = 255, int b = 255, int r = 255, int g = 255)",
        CEditorTools_veska_queueSphere_proxy);
    VM::exportNativeFunction(
        "CEditorTools",
        "void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, "
        "int a = 255, int b = 255, int r = 255, int g = 255)",
        CEditorTools_veska_queueLine_proxy);
    VM::exportNativeFunction(
        "CEditorTools",
        "void queueText3D(String text, Vector worldPosition, String name, int howManyFrames = "
        "60, int a = 255, int b = 255, int r = 255, int g = 255)",
        CEditorTools_veska_queueText3D_proxy);
}

namespace {

void showFatalErrorBox(const char* report, const char* file, int line) {
    // The report goes in as an argument, not as the format, so percent signs in it are printed as
    // they stand. In a non-interactive run it reaches only the debug output.
    gEd->error("FATAL ERROR\n%s\nFile: %s line: %d", report, file, line);
}

} // namespace

void registerFatalErrorBox() {
    gtfoErrorBoxHook = showFatalErrorBox;
}

// The buffer must hold at least 32 characters. Precision drops as the number grows: 500 gives
// "500b", 1536 gives "1.50KB", 51200 gives "50KB" and 524288 gives "512KB". Anything below 1,
// negatives included, gives "0". In "%2.lf" the bare point means no decimals.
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
