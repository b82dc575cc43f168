// The hierarchical text property format: named blocks that nest, holding
// "tag = value" properties. CReader reads it item by item, CWriter writes it, and
// their base CRWBase holds the typed value converters both sides share.
//
// Format, in short: "<Name>" opens a block, "</Name>" closes it, "tag = value"
// is a property whose value runs to the end of its line; a value that begins
// with '<' runs over several lines up to a line ending in '>'. Inside values '\'
// escapes t (TAB), '"', '\', '/', '<', '>' and '='; a line may be enclosed in
// double quotes to keep its surrounding white space.
#pragma once

#include "core/qestream_base.h"
#include "core/qestream_memory.h"

class String;
class CVector;
class CEulerAngles;
class CActor;
template <typename T>
class CEntityHandle;
class CEventCommand;
class CEventCondition;
class CModelInstance;
class CDeformableModelInstance;
struct textureStruct;
class CKeyFramedARGB;

// The typed fields whose types belong to subsystems above the core: actor
// handles and event calls (entity), models, textures and key-framed colours (render) and
// skinned model instances (animation). Each owner registers the conversions of
// its types with CRWBase::registerOwnedType when the program starts; a field
// of a type nobody registered fails to read or write, with a message.
enum ERWOwnedType {
    eRWOwnedHActor = 0,
    eRWOwnedEventCommand,
    eRWOwnedEventCondition,
    eRWOwnedModelInstance,
    eRWOwnedDFMInstance,
    eRWOwnedTexture,
    eRWOwnedKeyFramedARGB,
    eRWOwnedTypeCount
};

// The conversions of one owned type; value points to an object of the type.
struct SRWOwnedTypeText {
    bool (*readText)(CInStream& in, void* value, String& error);
    bool (*writeText)(COutStream& out, const void* value, String& error);
};

// Item kinds returned by CReader::readTag and CReader::peek. Negative kinds are
// errors.
enum ERWItemKind {
    eRWNothing = 0,    // the end of the source, or a source that cannot be read
    eRWBlockStart = 2, // "<Name>"
    eRWBlockEnd = 3,   // "</Name>"
    eRWProperty = 4,   // "tag ="
    eRWTooLong = -1,   // an item head without '=' or '>' within a line's length
    eRWValueOpen = -2, // a property's value is still being read
    eRWError = -3,     // anything else
};

class CRWBase {
public:
    static constexpr int kMaxDepth = 16;     // open blocks (and, in the writer, an open property)
    static constexpr int kMaxTagLength = 64; // characters of a property tag
    static constexpr int kMaxBlockNameLength = 63;
    static constexpr int kLineSize = 2048; // a line holds at most kLineSize - 1 characters

    CRWBase();
    virtual ~CRWBase();
    CRWBase(const CRWBase&) = delete;
    CRWBase& operator=(const CRWBase&) = delete;

    // 1 to 64 characters, each a letter, a digit, '_', '-', '.', '[' or ']'.
    static bool isValidTag(const char* tag);

    // Writes value with at most `decimals` decimals and no trailing zeros or
    // point; "-0" becomes "0". The buffer must hold 64 characters. Returns it.
    static char* formatFloat(char* buffer, float value, int decimals);

    // Typed readers: each parses the value stream of a property into its
    // destination and returns true, or false with a message in error. Numbers
    // are read from the value's first line; text after a number is ignored.
    static bool readText_int(CInStream& in, int* value, String& error);
    static bool readText_unsigned(CInStream& in, unsigned int* value, String& error);
    static bool readText_unsignedAsARGB(CInStream& in, unsigned int* value, String& error);
    static bool readText_float(CInStream& in, float* value, String& error);
    static bool readText_bool(CInStream& in, bool* value, String& error);
    // The value's first line; at most size - 1 characters fit.
    static bool readText_cstring(CInStream& in, char* buffer, int size, String& error);
    static bool readText_String(CInStream& in, String* value, String& error);
    static bool readText_HActor(CInStream& in, CEntityHandle<CActor>* value, String& error);
    static bool readText_CVector(CInStream& in, CVector* value, String& error);
    // Heading, pitch and bank in degrees; with wrap each angle is brought into
    // [-pi, pi].
    static bool readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap);
    static bool readText_CEventCommand(CInStream& in, CEventCommand* value, String& error);
    static bool readText_CEventCondition(CInStream& in, CEventCondition* value, String& error);
    static bool readText_CModelInstance(CInStream& in, CModelInstance* value, String& error);
    static bool readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& error);
    static bool readText_textureStruct(CInStream& in, textureStruct* value, String& error);
    static bool readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error);

    // Typed writers: each writes the value's text into the value stream of a
    // property. A value that cannot be written as it is (a non-finite number)
    // is written as zero with a message in error, and the write still succeeds.
    static bool writeText_int(COutStream& out, const int* value, String& error);
    static bool writeText_unsigned(COutStream& out, const unsigned int* value, String& error);
    static bool writeText_float(COutStream& out, const float* value, String& error);
    static bool writeText_bool(COutStream& out, const bool* value, String& error);
    static bool writeText_cstring(COutStream& out, const char* value, String& error);
    static bool writeText_String(COutStream& out, const String* value, String& error);
    static bool writeText_HActor(COutStream& out, const CEntityHandle<CActor>* value, String& error);
    static bool writeText_CVector(COutStream& out, const CVector* value, String& error);
    static bool writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error);
    static bool writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error);
    static bool writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error);
    static bool writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error);
    static bool writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& error);
    static bool writeText_textureStruct(COutStream& out, const textureStruct* value, String& error);
    static bool writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& error);

    // The value's first line (at most kLineSize - 1 characters) handed to use,
    // a callable taking the text and returning whether it took it: a model's
    // file, a function's name. The text is a view that lives only while use
    // runs: it may point into the bytes of the value being read, which the
    // reader overwrites with the next property. Copy whatever is kept.
    template <typename Use>
    static bool readText_line(CInStream& in, String& error, Use use) {
        return readValueLine(
            in, error, [](void* u, const char* text) { return (*static_cast<Use*>(u))(text); }, &use);
    }
    static bool readValueLine(CInStream& in, String& error, bool (*use)(void* context, const char* text),
                              void* context);

    // Sets the conversions of an owned type (replacing any before them).
    static void registerOwnedType(ERWOwnedType type, const SRWOwnedTypeText& text);

    int getDepth() const { return depth; }

protected:
    // The names of the open levels, innermost last. A slot holds a whole tag:
    // the writer pushes property tags of up to 64 characters here too.
    char blockNames[kMaxDepth][kMaxTagLength + 1];
    int depth = 0;
    bool propertyOpen = false; // a property's value is being read or written
    bool failed = false;       // set by the writer after a structural error
};

// A tag or block name as the reader found it, held in the object itself: an
// item read into one costs no allocation, and the name stays valid whatever the
// reader reads next (unlike the text a typed reader hands to its callable).
class CRWTag {
public:
    CRWTag() { text[0] = 0; }

    const char* c_str() const { return text; }
    operator const char*() const { return text; }
    // Equal without regard to case, as Strings compare.
    bool operator==(const char* other) const;

private:
    friend class CReader;
    char text[CRWBase::kMaxTagLength + 1];
};

// The decoded value of the property a reader has open. Its bytes are always
// followed by a zero, so the typed readers take its last line in place instead
// of copying it; only the reader opens one.
class CRWValueStream final : public CInStreamMemory {
public:
    CRWValueStream() = default;
    // Forgets the bytes and that they were terminated (opening other bytes
    // through the base class closes first, and so forgets it too).
    int close() override;
    // Whether the bytes are followed by a zero byte.
    bool isTerminated() const { return terminated; }

private:
    friend class CReader;
    // text[length] must be zero when terminatedByZero is set.
    void openValue(const char* text, int length, bool terminatedByZero);
    // Bytes of unknown ending are not this stream's to open.
    using CInStreamMemory::attach;
    using CInStreamMemory::open;

    bool terminated = false;
};

class CReader : public CRWBase {
public:
    // The source must support tell and seek: peek looks ahead and seeks back.
    explicit CReader(CInStream& source);

    // Consumes the next item's head (for a property up to and including '=')
    // and returns its kind (ERWItemKind); tag receives the tag or block name.
    int readTag(CRWTag& tag, String& error);
    int readTag(String& tag, String& error);
    // As readTag, but leaves the source where it was.
    int peek(CRWTag& tag, String& error);
    int peek(String& tag, String& error);

    // Enters the next block. A name that differs from the one given (null
    // accepts any) is reported in error, but the block is entered all the same.
    bool beginBlock(const char* name, String& error);
    // Skips what remains of the current block and consumes its end.
    bool endBlock(String& error);

    // Consumes the next property and returns its decoded value as a stream
    // (null on failure); endProperty must follow. The stream and its bytes
    // belong to the reader and are reused by the next property: text taken
    // from them in place must not be kept past endProperty.
    CInStream* beginProperty(String& error);
    bool endProperty(String& error);
    // Decodes the value after a consumed property head into the value stream.
    bool readValue(String& error);
    // Consumes a property whose tag must equal tag without regard to case (null
    // accepts any) and decodes its value; no endProperty follows.
    bool expectPropertyTag(const char* tag, String& error);

    // expectPropertyTag(tag), then the typed reader on the value.
    bool read_int(const char* tag, int* value, String& error);
    bool read_unsignedAsARGB(const char* tag, unsigned int* value, String& error);
    bool read_float(const char* tag, float* value, String& error);
    bool read_bool(const char* tag, bool* value, String& error);
    bool read_cstring(const char* tag, char* buffer, int size, String& error);
    bool read_HActor(const char* tag, CEntityHandle<CActor>* value, String& error);
    bool read_String(const char* tag, String* value, String& error);
    bool read_CVector(const char* tag, CVector* value, String& error);
    bool read_CEulerAngles(const char* tag, CEulerAngles* value, String& error, bool wrap);
    bool read_CModelInstance(const char* tag, CModelInstance* value, String& error);
    bool read_CDFMInstance(const char* tag, CDeformableModelInstance* value, String& error);
    bool read_textureStruct(const char* tag, textureStruct* value, String& error);
    bool read_CKeyFramedARGB(const char* tag, CKeyFramedARGB* value, String& error);

    // Consumes the next item whole: a property with its value, or a block with
    // everything in it and its end.
    bool skip(String& error);
    // Searches forward, leaving and entering blocks, for a block start of that
    // name (without regard to case) and enters it.
    bool jumpToBlock(const char* name, String& error);

    // Seeks the source; true when it moved.
    bool seek(int offset, int whence);
    int tell();

    // Removes white space at both ends of text in place (length below 0: the
    // text's own length) and returns the new length.
    static int trimSpaces(char* text, int length);

private:
    // False with the message when the writer's failed flag is set or a
    // property's value is still open.
    bool readyForItem(String& error);
    // The next item's head, up to and including the first '=' or '>', from
    // after the white space before it: its length, with head pointing at its
    // first character, or -1 with the kind that ends the read in kind. The
    // head is a view: of a memory source's bytes in place, else of buffer
    // (kLineSize bytes), into which it is read.
    int readHead(char* buffer, const char*& head, int& kind, String& error);

    // Takes the item the last peek found when the source is where that peek
    // began and holds the same head there: its kind, with tag set and the
    // source moved past the head; else 0.
    int takePeeked(CRWTag& tag);
    // Reads the commonest heads of a memory source, a property's "tag =" and a
    // block's "<name>" or "</name>" with a valid name, without the general
    // scan: the kind, with tag set and the source moved past the head as
    // readTag would; else 0 with nothing consumed.
    int takeSimpleHead(CRWTag& tag);
    // Decodes a one-line value of the memory source that holds no character
    // needing work (an escape, a quote, a CR) into decoded, with the source
    // moved past its line, as the general decoding would; else false with
    // nothing consumed.
    bool takePlainLine();
    // Opens the value stream on what was decoded.
    void openDecodedValue();

    CInStream* source; // not owned
    // The source when it is a memory stream, whose bytes are scanned in place
    // rather than a call per byte; else null.
    CInStreamMemory* memorySource;
    // The item the last peek of the memory source found, with the bytes of its
    // head, so that reading the item next does not scan and check it again.
    struct SPeekedItem {
        static constexpr int kMaxHead = 96; // longer heads are not kept
        const unsigned char* data = nullptr;
        int size = 0;
        int from = -1; // where the head's white space begins; -1: none kept
        int to = 0;    // just after the head
        int kind = 0;
        char head[kMaxHead];
        CRWTag tag;
    } peeked;
    CRWValueStream value; // the decoded value of the last property read
    // Where values are decoded; kept from value to value so that a property
    // costs no allocation. The value stream reads from it.
    COutStreamMemory decoded;
};

class CWriter : public CRWBase {
public:
    explicit CWriter(COutStream& out);

    bool beginBlock(const char* name, String& error);
    bool endBlock(String& error);
    // Opens a property and returns the stream that collects its value's text;
    // null on failure.
    COutStream* beginProperty(const char* tag, String& error);
    // Encodes the collected value and writes the property.
    bool endProperty(String& error);

    // beginProperty, the typed writer, endProperty.
    bool write_int(const char* tag, const int* value, String& error);
    bool write_float(const char* tag, const float* value, String& error);
    bool write_bool(const char* tag, const bool* value, String& error);
    bool write_HActor(const char* tag, const CEntityHandle<CActor>* value, String& error);
    bool write_String(const char* tag, const String* value, String& error);
    bool write_CVector(const char* tag, const CVector* value, String& error);
    bool write_CEulerAngles(const char* tag, const CEulerAngles* value, String& error);
    bool write_textureStruct(const char* tag, const textureStruct* value, String& error);

    // depth TAB characters (at most 16); returns the text.
    static const char* getIndentString(String& out, int depth);

    bool hasFailed() const { return failed; }

private:
    // beginProperty, the typed writer, endProperty: true when all three succeed.
    template <typename T>
    bool writeProperty(const char* tag, bool (*writeText)(COutStream&, const T*, String&), const T* value,
                       String& error);
    // Sets the failed flag with a message; false.
    bool fail(String& error, const char* message);
    // Checks an output result; a failed write fails the writer.
    bool checkWrite(int result, String& error);

    COutStream* out;        // not owned
    COutStreamMemory value; // collects the value of the open property
};

// The conversions of a type stored as the name of its model's file (its
// setModelName and getModelName): static and skinned model instances.
template <typename T>
SRWOwnedTypeText modelNameText() {
    return {[](CInStream& in, void* value, String& error) {
                return CRWBase::readText_line(in, error, [&](const char* text) {
                    static_cast<T*>(value)->setModelName(text);
                    return true;
                });
            },
            [](COutStream& out, const void* value, String& error) {
                return CRWBase::writeText_cstring(out, static_cast<const T*>(value)->getModelName(), error);
            }};
}

// Reads what remains of a stream into a block of its own attached to memory
// (terminated, so the text may also be scanned as a C string). Text is parsed
// from memory: the reader's peeks seek backwards, which a decompressing file
// stream can only do by decoding again from the start. False, with memory
// closed, when the stream has no size or cannot be read, also when a read
// fails part way.
bool loadTextIntoMemory(CInStream& in, CInStreamMemory& memory);
