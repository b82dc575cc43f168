// Debug drawing and the warning and error message box.
#pragma once

class CEditorTools {
public:
    // Formats a message (2,048 characters) and shows it in a box titled "Error"
    // until it is dismissed.
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

extern CEditorTools* gEd;
