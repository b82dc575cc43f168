// The renderer's debugging companion: immediate 3-D debug drawing, a queue of
// named debug primitives that stay on screen for a number of frames (scripts
// post them too), the modal message box of warnings and errors, a busy
// counter and the byte counts of memory reports.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

class C3DCubicSpline;
class CBitFont;
class CBoundingBox3D;
class CDisplayList;

// One queued debug primitive: the record in a space of 256 bytes, its name and
// the frames it has left.
struct SQueuedRenderCall {
    static constexpr int kPrimBytes = 256;
    static constexpr int kNameLength = 32;

    alignas(4) uint8_t prim[kPrimBytes];
    char name[kNameLength + 1];
    int32_t frames;
};

// The modal message box: the title in its colour and the text wrapped below,
// drawn frame after frame until key 28 or key 1 is pressed.
void messageUI(const char* title, const char* text, uint32_t titleColour);

class CEditorTools {
public:
    static constexpr int kMaxQueuedRenderCalls = 250;
    // What a formatted warning or error keeps.
    static constexpr int kMaxMessageLength = 2047;
    // What a queued 3-D text keeps: the primitive's space less its record.
    static constexpr int kMaxQueuedTextLength = 215;

    // The message box's colours (ARGB), shared by every box; the game sets
    // its own at start-up.
    CEditorTools() { defaultColors(); }
    static void defaultColors();
    static uint32_t windowBackgroundColor;
    static uint32_t windowBorderLightColor;
    static uint32_t windowBorderDarkColor;
    static uint32_t windowTitleColor;
    static uint32_t windowTitleBarColor;
    static uint32_t messageTextColor;
    static uint32_t warningTextColor;
    static uint32_t errorTextColor;
    static uint32_t inputStringHiliteColor;
    static uint32_t inputStringTextColor;
    static uint32_t inputStringCursorColor;
    static uint32_t statusWindowTextColor;
    static uint32_t inputPromptColor;
    static uint32_t inputConfirmedColor;
    static uint32_t fullScreenStatusMessageTextColor;
    static uint32_t percentageBarBackgroundColor;
    static uint32_t percentageBarColor;
    static uint32_t percentageBarBorderLightColor;
    static uint32_t percentageBarBorderDarkColor;
    static uint32_t axisLabelColor;
    static uint32_t pickListTextColor;
    static uint32_t pickListDisabledTextColor;
    static uint32_t pickListHiliteColor;
    static uint32_t pickListConfirmedColor;
    static uint32_t pickListColumSeparatorColor;
    static uint32_t scrollBarTrackColor;
    static uint32_t scrollBarTrackBorderColor;
    static uint32_t buttonColor;
    static uint32_t buttonTextColor;
    static uint32_t buttonArrowColor;
    static uint32_t buttonBorderLightColor;
    static uint32_t buttonBorderDarkColor;

    // The debug font the message box and the queued texts draw with; the game
    // points it at its own font pointer at start-up.
    static CBitFont* const* fontSource;
    static CBitFont* font() { return fontSource ? *fontSource : nullptr; }
    // Whether the run is non-interactive (automation, tests): then warnings
    // and errors show no box. The entity layer points it at its switch.
    static const bool* nonInteractiveSource;

    // Format the text (at most 2,047 characters) and, in interactive mode,
    // show it in a box titled "Warning" or "Error".
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // --- queued debug primitives ----------------------------------------------------
    // A detail below 2 is chosen from the sphere's size on screen.
    void queueSphere(const CVector& centre, float radius, int detail, uint32_t colour, int frames,
                     const char* name);
    void queueLine(const CVector& from, const CVector& to, uint32_t colour, int frames, const char* name);
    // The text is cut to 215 characters; null is empty.
    void queueText3D(const char* text, const CVector& position, uint32_t colour, int frames,
                     const char* name);
    void clearQueuedRenderCalls();
    // Counts every call down a frame and removes the spent ones.
    void processQueuedRenderCalls();
    void addQueuedRenderCallsToDisplayList(CDisplayList& displayList);
    int queuedRenderCallCount() const { return queuedCount; }
    const SQueuedRenderCall& queuedRenderCall(int i) const { return queue[i]; }

    // The script forms: " from script" added to the name, the colour built
    // from its four components.
    void veska_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b,
                           int r, int g);
    void veska_queueLine(const CVector& point1, const CVector& point2, const char* name, int frames, int a,
                         int b, int r, int g);
    void veska_queueText3D(const char* text, const CVector& worldPosition, const char* name, int frames,
                           int a, int b, int r, int g);
    // The colour of the script forms: each component masked to a byte.
    static uint32_t scriptColour(int a, int r, int g, int b);

    // --- immediate debug drawing --------------------------------------------------------
    static void drawLine(const CVector& from, const CVector& to, uint32_t colour);
    static void drawBoxCorners(const CVector& min, const CVector& max);
    static void drawBoxCorners(const CBoundingBox3D& box);
    static void drawBoxSolid(const CVector& min, const CVector& max);
    static void drawBoxSolid(const CBoundingBox3D& box);
    static void drawSphere(float radius, int detail);
    static void drawCone(const CVector& from, const CVector& to, float radiusFrom, float radiusTo,
                         bool capFrom, bool capTo, int segments, bool lit);
    static void drawCylinder(const CVector& from, const CVector& to, float radius, bool capFrom, bool capTo,
                             int segments, bool lit);
    static void drawEllipticalCone(const CVector& from, const CVector& to, const CVector& fromU,
                                   const CVector& fromV, const CVector& toU, const CVector& toV, bool capFrom,
                                   bool capTo, int segments, bool lit);
    static void draw3DCross(const CVector& centre, float size, uint32_t colour);
    static void drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance);
    static void drawEllipse(const CVector& centre, const CVector& axisU, const CVector& axisV,
                            float tolerance);
    static void drawSpline(const C3DCubicSpline& spline, float tolerance);
    // Nothing on this console.
    static void drawAxis(const CVector&, const CMatrix&, float) {}
    static void drawColoredAxis(const CVector&, const CMatrix&, float) {}
    static void drawAnX(int, int, int) {}
    static void drawAnX3D(const CVector&, int) {}

    // --- others ----------------------------------------------------------------------------
    static void beginBusy();
    static void endBusy();
    // The text "No memory debug info available for this compiler.".
    static void getMemUsageInfo(char* out, int size);

    // Declares the script class "CEditorTools" and the global
    // "CEditorTools editorTools", then binds the script methods.
    static void initClass();
    static void initClass_IMPL();

private:
    // The slot a queue operation writes: the call of that name, or a new one;
    // null when 250 are queued.
    SQueuedRenderCall* findQueueSlot(const char* name, int frames);

    SQueuedRenderCall queue[kMaxQueuedRenderCalls];
    int queuedCount = 0;
};

extern CEditorTools* gEd;
extern int gBusyCounter;

// A memory size as memory reports print it: "0", bytes, then KB, MB and GB
// with fewer decimals as the number grows. out holds at least 32 characters.
void formatMemorySizeStringApprox(double bytes, char* out);

// Gives the fatal-error report its error box (gtfoErrorBoxHook).
void registerFatalErrorBox();
