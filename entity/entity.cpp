// Entities, their class-type records, the class registry and entity handles.

#include "entity/entity.h"

#include <cstring>

#include "core/addr32.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "core/strutil.h"
#include "entity/actor.h"
#include "entity/entity_replication.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "platform/gtfo.h"

// Describes entity classes as tables of typed property rows and uses those tables to read and
// write entities as text. A CEntityClassType takes over its parent's rows, adds its own and
// indexes them by tag; readText and writeText then go from tag to row to the field's address.
// Types are compared by a hash of their names up the parent chain, which serves isOfType
// expressions and lookup in the registry alike. Every CEntity also takes a slot and serial from
// one shared handle table when constructed and gives them back when destroyed, so a
// CEntityHandleBase can tell whether its entity still exists.
CEntityClassType CEntity::registryEntry("CEntity", nullptr, &CEntity::fileVersion, 1, nullptr,
                                        sizeof(CEntity));
int CEntity::fileVersion = 1;
bool CEntity::editorMode = false;

// With neither a create function nor a version variable, this type is refused as abstract by
// createByClassType and passed over by goOriginalFileVersions.
CEntityClassType CGlobalEntity::registryEntry("CGlobalEntity", nullptr, nullptr, 0, &CEntity::registryEntry,
                                              sizeof(CGlobalEntity));
CGlobalEntity theGlobals;

// The capacity is fixed at 160 types, and registerEntityClassType ignores further ones, so raise
// it when adding classes beyond that.
CEntityClassTypeRegistry theActorClassRegistry(160);
CEntityClassTypeRegistry* gActorClassRegistry = &theActorClassRegistry;

// --- properties ----------------------------------------------------------------------

void CEntityProperty::setDefaults() {
    kind = eDataTypeUnset;
    size = -1;
    flags = 0;
    offset = 0;
    historyOffset = 0;
    interpFunction = nullptr;
    sendFunction = nullptr;
    reckoningFunction = nullptr;
}

void CEntityProperty::setFlag(EFlags flag, bool on) {
    if (on)
        flags |= flag;
    else
        flags &= ~static_cast<uint32_t>(flag);
}

// Turns a row into the address of its value. For a member, offset counts bytes from the start of
// the entity; for a static or non-member row it is itself a 32-bit address and the entity is not
// used.
void* CEntityProperty::getAs_void(const CEntity* entity) const {
    // Group markers have no storage, so they yield the all-ones pointer, which is not null and
    // must not be dereferenced.
    if (kind >= eDataTypeMarkerFirst && kind <= eDataTypeMarkerLast)
        return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    if (kind != eDataTypeStatic && hasFlag(eFlagMember))
        return const_cast<char*>(reinterpret_cast<const char*>(entity)) + offset;
    return fromAddr32<void>(offset);
}

// Follows the same member or absolute rule as getAs_void, but on historyOffset, where 0 means the
// row has no history. RPC rows have none even if an offset was set.
void* CEntityProperty::getAs_networkHistory(const CEntity* entity) const {
    if (kind == eDataTypeRPC || historyOffset == 0) return nullptr;
    if (kind != eDataTypeStatic && hasFlag(eFlagMember))
        return const_cast<char*>(reinterpret_cast<const char*>(entity)) + historyOffset;
    return fromAddr32<void>(historyOffset);
}

void CEntityProperty::addNetworkData(unsigned offsetOfHistory) {
    historyOffset = offsetOfHistory;
    setFlag(eFlagReplicated, true);
}

// --- class types ---------------------------------------------------------------------

CEntityClassType::CEntityClassType(const char* className, void* (*createFunction)(), int* versionVariable,
                                   int version, CEntityClassType* parentType, int size)
    : name(className), instanceSize(size), flags(0), create(createFunction), hash(computeHash(className)),
      parent(parentType), propertyCount(0), properties(0, 0, 0x7FFFFFFF),
      fileVersionVariable(versionVariable), currentVersion(version) {}

// Appends a row and returns it so the caller can go on to set flags or network data. The offset is
// a byte offset when member is true and an absolute 32-bit address otherwise, as getAs_void
// expects.
CEntityProperty* CEntityClassType::add(CEntityProperty::EDataType kind, const char* label, const char* tag,
                                       unsigned offset, bool member, int size) {
    if (propertyCount >= kMaxProperties) GTFO("CEntityClassType::addMember - Too many entity properties!");
    properties.n(propertyCount + 1);
    CEntityProperty& row = properties[propertyCount];
    row.setDefaults();
    row.index = propertyCount;
    row.tag = tag;
    row.kind = kind;
    row.offset = offset;
    // Group markers hold no value, so whatever size the caller gave is replaced by -1.
    row.size = (kind == CEntityProperty::eDataTypeGroupBegin || kind == CEntityProperty::eDataTypeGroupEnd)
                   ? -1
                   : size;
    row.setFlag(CEntityProperty::eFlagMember, member);
    // Blobs have no text form: they are only ever replicated.
    if (kind == CEntityProperty::eDataTypeNetBlob) row.setFlag(CEntityProperty::eFlagTransient, true);
    // The tag must already be stored in the row here, because indexPropertyTag reads it back from
    // the table.
    indexPropertyTag(propertyCount);
    ++propertyCount;
    return &row;
}

CEntityProperty* CEntityClassType::getPropertyByIndex(int index) const {
    if (index < 0 || index >= propertyCount) GTFO("%s Property Index %d Out of Bounds", name, index);
    return const_cast<CEntityProperty*>(&properties[index]);
}

namespace {

// The tag index's hash: equal for tags that compare equal without regard to
// case, whatever their bytes.
unsigned tagIndexHash(const char* tag) {
    uint32_t h = 2166136261u;
    for (; *tag; ++tag) h = (h ^ gCharToLowerTable[static_cast<unsigned char>(*tag)]) * 16777619u;
    // The final shift mixes high bits into the low ones, since the callers reduce the hash modulo
    // the table size.
    return h ^ h >> 15;
}

} // namespace

// Enters a row in an open-addressed table with linear probing. Entries hold the row index plus
// one, so 0 can mean empty: row 0 is stored as 1 and row 4 as 5. The index plus one must therefore
// fit a byte. Rows without a tag are left out and can be reached only by index.
void CEntityClassType::indexPropertyTag(int index) {
    const char* tag = properties[index].tag;
    if (!tag) return;
    for (unsigned slot = tagIndexHash(tag);; ++slot) {
        uint8_t& entry = tagIndex[slot % kTagIndexSize];
        if (entry == 0) {
            entry = static_cast<uint8_t>(index + 1);
            return;
        }
        // When a tag is already present the earlier row keeps it. Inherited rows are indexed
        // first, so a parent's tag wins over the same tag added by the derived class.
        if (__qel_stricmp(properties[entry - 1].tag, tag) == 0) return;
    }
}

// Probes in the same order as indexPropertyTag and gives up at the first empty entry. The table
// must stay larger than the number of distinct tags, or a search for an absent tag would find no
// empty entry to stop at.
CEntityProperty* CEntityClassType::findPropertyByTag(const char* tag) const {
    if (!tag) return nullptr;
    for (unsigned slot = tagIndexHash(tag);; ++slot) {
        const uint8_t entry = tagIndex[slot % kTagIndexSize];
        if (entry == 0) return nullptr;
        if (__qel_stricmp(properties[entry - 1].tag, tag) == 0)
            return const_cast<CEntityProperty*>(&properties[entry - 1]);
    }
}

// Walks from this type up through its parents, so a type counts as its own kind and as each of its
// ancestors. Only hashes are compared, which means two class names must not share one.
bool CEntityClassType::isOfTypeHash(int h) const {
    for (const CEntityClassType* t = this; t; t = t->parent)
        if (t->hash == h) return true;
    return false;
}

// Copies the parent's rows as they stand now. The parent must have all its properties before this
// call, and the class must add its own afterwards, because the copy starts at row 0 and resets
// propertyCount.
void CEntityClassType::registerWithParent(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(this);
    if (!parent) return;
    properties.n(parent->propertyCount);
    for (int i = 0; i < parent->propertyCount; ++i) properties[i] = parent->properties[i];
    propertyCount = parent->propertyCount;
    // The old index refers to the rows just replaced, so it is cleared and built again from the
    // copied ones.
    std::memset(tagIndex, 0, sizeof tagIndex);
    for (int i = 0; i < propertyCount; ++i) indexPropertyTag(i);
    // Only the deprecated flag is inherited; the parent's other flags stay with the parent.
    flags |= parent->flags & eFlagDeprecated;
}

// One step of the name hash: rotate the hash left by 7, then add the lower-cased character at bit
// 0 and again at bit 17. From 0, 'a' (0x61) gives 0xC20061; 'b' then gives 0x61003080 + 0xC40062 =
// 0x61C430E2. The character is sign-extended, so lower-cased bytes of 0x80 and up add a negative
// amount.
int CEntityClassType::hashChar(int h, int c) {
    const uint32_t u = static_cast<uint32_t>(h);
    const uint32_t rotated = u << 7 | u >> 25;
    const int8_t lower = static_cast<int8_t>(gCharToLowerTable[static_cast<unsigned char>(c)]);
    return static_cast<int>(static_cast<uint32_t>(lower) * 0x20001u + rotated);
}

namespace {

bool isNameChar(char c) {
    return (gCharTypeTable[static_cast<unsigned char>(c)] & (kCharTypeLetter | kCharTypeDigit)) != 0;
}

} // namespace

// Characters that are neither letters nor digits are skipped, so "My Class" and "MyClass" hash
// alike, as do names differing only in case. A null or empty name gives 0.
int CEntityClassType::computeHash(const char* name) {
    int h = 0;
    for (const char* p = name; p && *p; ++p)
        if (isNameChar(*p)) h = hashChar(h, *p);
    return h;
}

// --- class-type expressions ----------------------------------------------------------

namespace {

// Evaluates a class-type expression left to right, without precedence. Level
// data and scripts write them, so nesting is bounded.
class CClassTypeExpression {
public:
    // Each open bracket and each '!' or '~' counts as one level, which bounds how deep list and
    // term can call each other on a long run of them.
    static constexpr int kMaxNesting = 64;

    CClassTypeExpression(const char* text, const CEntityClassType* type) : p(text), type(type) {}

    // The value, or false with failed set on an error.
    bool evaluate() {
        // A failure under '!' comes back inverted to true, so the result counts only while failed
        // is unset.
        const bool result = list();
        return !failed && result;
    }
    bool hasFailed() const { return failed; }

private:
    void skipSpace() {
        while (*p && (gCharTypeTable[static_cast<unsigned char>(*p)] & kCharTypeSpace)) ++p;
    }

    // Folds terms into one running result, starting from false. "A|B&C" therefore means (A|B)&C,
    // and terms with no operator between them are joined as if by '|'. It stops at the end of the
    // text or at a ')', which it leaves for term to consume.
    bool list() {
        bool result = false;
        while (!failed) {
            skipSpace();
            if (*p == 0 || *p == ')') break;
            if (*p == '|') {
                p += p[1] == '|' ? 2 : 1;
                // The term is evaluated even when the result is already true, because evaluating
                // it is also what moves p past its text.
                if (term()) result = true;
            } else if (*p == '&') {
                p += p[1] == '&' ? 2 : 1;
                if (!term()) result = false;
            } else if (term()) {
                result = true;
            }
        }
        return result;
    }

    // Reads a bracketed list, a negated term, '*' (which matches every type) or a class name. A
    // negation covers just the term after it, so "!A|B" means (!A)|B.
    bool term() {
        skipSpace();
        const char c = *p;
        if (c == '(' || c == '!' || c == '~') {
            // Failing paths return without lowering depth again. That does no harm, because failed
            // ends the whole evaluation.
            if (++depth > kMaxNesting) return fail();
            ++p;
            bool result;
            if (c == '(') {
                result = list();
                if (*p != ')') return fail();
                ++p;
            } else {
                result = !term();
            }
            --depth;
            return result;
        }
        if (c == '*') {
            ++p;
            return true;
        }
        if (isNameChar(c) || c == '_') {
            // The name is hashed as it is read, without being copied out, and isOfTypeHash then
            // accepts the class itself or a descendant of it.
            int h = CEntityClassType::hashChar(0, c);
            for (++p; isNameChar(*p); ++p) h = CEntityClassType::hashChar(h, *p);
            return type->isOfTypeHash(h);
        }
        return fail();
    }

    bool fail() {
        failed = true;
        return false;
    }

    const char* p;
    const CEntityClassType* type;
    int depth = 0;
    bool failed = false;
};

} // namespace

namespace {

// The last plain list of names ("CCharacter|CSnagVol") asked about, by the
// hashes of its names: a collision query asks its ignored classes of every
// actor it meets, and this spares reading the text again each time. Only an
// expression made of names joined by '|' is kept, read exactly as
// CClassTypeExpression reads it; anything else is evaluated in full. One
// engine thread runs at a time and nothing here gives the processor up, so
// one memo serves them all.
class CClassNameListMemo {
public:
    // True with `result` set when the expression is a plain list of names.
    bool evaluate(const char* expression, const CEntityClassType* type, bool& result) {
        // The text is compared only once valid is set, since the buffer holds nothing before the
        // first successful compile.
        if (!valid || std::strcmp(expression, text) != 0) {
            // A compile that gives up may have overwritten some hashes while text still holds the
            // previous expression. Clearing valid keeps that old text from being matched with the
            // wrong hashes.
            valid = compile(expression);
            if (!valid) return false;
        }
        result = false;
        for (int i = 0; i < count; ++i)
            if (type->isOfTypeHash(hashes[i])) result = true;
        return true;
    }

private:
    static constexpr int kMaxText = 128, kMaxNames = 16;

    static bool isSpace(char c) {
        return (gCharTypeTable[static_cast<unsigned char>(c)] & kCharTypeSpace) != 0;
    }

    // Stores the hashes of the names and then the text they came from. It returns false when the
    // text needs 128 bytes or more without its terminator, has more than 16 names, or contains
    // something other than names and '|'.
    bool compile(const char* expression) {
        const size_t length = std::strlen(expression);
        if (length >= sizeof text) return false;
        count = 0;
        for (const char* p = expression;;) {
            while (*p && isSpace(*p)) ++p;
            if (*p == 0) break;
            if (*p == '|') {
                // One or two bars count as a single separator and may also be absent, matching how
                // the full reader treats names that merely follow each other.
                p += p[1] == '|' ? 2 : 1;
                while (*p && isSpace(*p)) ++p;
            }
            // A name, as a term reads it; anything else (an operator, a
            // bracket, '*', a missing name) is left to the full reader.
            const char c = *p;
            if (!(isNameChar(c) || c == '_') || count == kMaxNames) return false;
            int h = CEntityClassType::hashChar(0, c);
            for (++p; isNameChar(*p); ++p) h = CEntityClassType::hashChar(h, *p);
            hashes[count++] = h;
        }
        std::memcpy(text, expression, length + 1);
        return true;
    }

    bool valid = false;
    char text[kMaxText];
    int hashes[kMaxNames];
    int count = 0;
} classNameListMemo;

} // namespace

// A null expression matches nothing, and so does one with a syntax error, because evaluate returns
// false on failure.
bool CEntity::isOfType(const char* expression) const {
    if (!expression) return false;
    bool result;
    // The memo returns false only to say that it cannot handle the expression; its answer is in
    // result, which is not set in that case.
    if (classNameListMemo.evaluate(expression, getClassType(), result)) return result;
    CClassTypeExpression e(expression, getClassType());
    return e.evaluate();
}

// --- the registry --------------------------------------------------------------------

CEntityClassTypeRegistry::CEntityClassTypeRegistry(int size)
    : entries(new CEntityClassType*[size > 0 ? size : 1]), capacity(size) {}

CEntityClassTypeRegistry::~CEntityClassTypeRegistry() {
    delete[] entries;
}

void CEntityClassTypeRegistry::registerEntityClassType(CEntityClassType* type) {
    if (count >= capacity) return;
    entries[count++] = type;
}

// The first registered type wins if two share a hash.
CEntityClassType* CEntityClassTypeRegistry::findByHash(int hash) const {
    for (int i = 0; i < count; ++i)
        if (entries[i]->hash == hash) return entries[i];
    return nullptr;
}

// Names longer than 32 characters are treated as unknown. The search itself is by hash, so letter
// case does not matter.
CEntityClassType* CEntityClassTypeRegistry::findByClassName(const char* name) const {
    if (!name || std::strlen(name) > 32) return nullptr;
    return findByHash(computeHash(name));
}

// Returns null with a message in error for a type without a create function or when creation
// yields nothing; on success error is left alone.
CEntity* CEntityClassTypeRegistry::createByClassType(const CEntityClassType* type, String& error) {
    if (!type->create) {
        error.printf("Can't create instance of abstract type %s", type->name);
        return nullptr;
    }
    // The pointer passes through void*, so create must return the address of the CEntity part of
    // the object; no adjustment is made here.
    CEntity* entity = static_cast<CEntity*>(type->create());
    if (!entity) error.printf("Not enough memory to create an instance of %s", type->name);
    return entity;
}

CEntity* CEntityClassTypeRegistry::createByClassName(const char* name, String& error) {
    const CEntityClassType* type = findByClassName(name);
    if (!type) {
        error.printf("Can't create entity of unknown class type: %s", name ? name : "");
        return nullptr;
    }
    return createByClassType(type, error);
}

// Checks syntax only. The expression is run against a nameless type derived from CEntity and its
// result dropped, so names of classes that do not exist are accepted. Null and empty expressions
// are invalid.
bool CEntityClassTypeRegistry::isValidClassTypeExp(const char* expression) const {
    if (!expression || !*expression) return false;
    const CEntityClassType scratch("", nullptr, nullptr, 0, &CEntity::registryEntry, 0);
    CClassTypeExpression e(expression, &scratch);
    e.evaluate();
    return !e.hasFailed();
}

void CEntityClassTypeRegistry::goOriginalFileVersions() {
    for (int i = 0; i < count; ++i)
        if (entries[i]->fileVersionVariable) *entries[i]->fileVersionVariable = 1;
}

// --- entities ------------------------------------------------------------------------

CEntity::CEntity() {
    // This runs before the constructors of derived classes, so handles to the entity can already
    // be made inside them.
    CEntityHandleBase::registerEntity(this);
}

CEntity::~CEntity() {
    // The bodies of derived destructors have finished by now, so handles still resolve to the
    // entity while those run and yield null afterwards.
    CEntityHandleBase::unregisterEntity(this);
}

int CEntity::getMemorySizeInBytes() const {
    return getClassType()->instanceSize;
}

// Bits are numbered from the top of each word: index 0 is the highest bit of word 0, and index 33
// is 1u << 30 in word 1. An index past the last word wraps round to the first.
void CEntity::setDirtyBit(int index, bool on) {
    const uint32_t bit = 1u << (31 - index % 32);
    uint32_t& word = dirtyBits[index / 32 % kDirtyWords];
    word = on ? word | bit : word & ~bit;
}

bool CEntity::getDirtyBit(int index) const {
    return (dirtyBits[index / 32 % kDirtyWords] >> (31 - index % 32) & 1u) != 0;
}

void CEntity::initClass(CEntityClassTypeRegistry* registry) {
    CPacket_CEntityProperty::initClass();
    registry->registerEntityClassType(&registryEntry);
    VeskaVirtualMachine::exportClass("CEntity", nullptr, -1);
}

// Reads properties and nested blocks in whatever order they come, until the end of the enclosing
// block or the first failure. The end is only peeked at here.
bool CEntity::readText(CReader& reader, String& error) {
    bool ok = true;
    while (ok) {
        CRWTag tag;
        const int kind = reader.peek(tag, error);
        if (kind == eRWBlockEnd) break;
        if (kind == eRWBlockStart) {
            ok = readBlockText(tag.c_str(), reader, error);
        } else if (kind == eRWProperty) {
            CInStream* value = reader.beginProperty(error);
            if (!value) {
                error.printf("Failed to read property with tag (%s).", tag.c_str());
                ok = false;
            } else {
                // endProperty is reached only if the value was read, so after a failure the reader
                // is left inside the property.
                ok = readPropertyText(tag.c_str(), *value, error) && reader.endProperty(error);
            }
        } else {
            error = "Unknown data in middle of actor definition";
            ok = false;
        }
    }
    return ok;
}

// Nested blocks are skipped here whatever their tag.
bool CEntity::readBlockText(const char*, CReader& reader, String& error) {
    return reader.skip(error);
}

namespace {

const char* const kUnhandledKind = "Some one forgot to handle one of the new types. Please report!";

} // namespace

bool CEntity::readPropertyText(const char* tag, CInStream& in, String& error) {
    const CEntityProperty* row = getClassType()->findPropertyByTag(tag);
    // An unknown tag is no error, so text holding properties this class lacks still loads; its
    // value is ignored.
    if (!row) return true;
    // From here on the kind alone decides how the untyped address is read, so a row's kind must
    // match the real type of its field.
    void* v = row->getAs_void(this);
    switch (row->kind) {
    case CEntityProperty::eDataTypeInt:
        return CRWBase::readText_int(in, static_cast<int*>(v), error);
    case CEntityProperty::eDataTypeUnsigned:
        return CRWBase::readText_unsigned(in, static_cast<unsigned*>(v), error);
    case CEntityProperty::eDataTypeFloat:
        return CRWBase::readText_float(in, static_cast<float*>(v), error);
    case CEntityProperty::eDataTypeBool:
        return CRWBase::readText_bool(in, static_cast<bool*>(v), error);
    case CEntityProperty::eDataTypeCString:
        // Character arrays are the one kind that needs the row's size, which must be the capacity
        // of the array.
        return CRWBase::readText_cstring(in, static_cast<char*>(v), row->size, error);
    case CEntityProperty::eDataTypeHActor:
        return CRWBase::readText_HActor(in, static_cast<CEntityHandle<CActor>*>(v), error);
    case CEntityProperty::eDataTypeString:
        return CRWBase::readText_String(in, static_cast<String*>(v), error);
    case CEntityProperty::eDataTypeVector:
        return CRWBase::readText_CVector(in, static_cast<CVector*>(v), error);
    case CEntityProperty::eDataTypeEulerAngles:
        return CRWBase::readText_CEulerAngles(in, static_cast<CEulerAngles*>(v), error, true);
    case CEntityProperty::eDataTypeEventCommand:
        return CRWBase::readText_CEventCommand(in, static_cast<CEventCommand*>(v), error);
    case CEntityProperty::eDataTypeEventCondition:
        return CRWBase::readText_CEventCondition(in, static_cast<CEventCondition*>(v), error);
    case CEntityProperty::eDataTypeModelInstance:
        return CRWBase::readText_CModelInstance(in, static_cast<CModelInstance*>(v), error);
    case CEntityProperty::eDataTypeDFMInstance:
        return CRWBase::readText_CDFMInstance(in, static_cast<CDeformableModelInstance*>(v), error);
    case CEntityProperty::eDataTypeTexture:
        return CRWBase::readText_textureStruct(in, static_cast<textureStruct*>(v), error);
    case CEntityProperty::eDataTypeKeyFramedARGB:
        return CRWBase::readText_CKeyFramedARGB(in, static_cast<CKeyFramedARGB*>(v), error);
    default:
        error = kUnhandledKind;
        return false;
    }
}

bool CEntity::writePropertyText(const char* tag, COutStream& out, String& error) {
    const CEntityProperty* row = getClassType()->findPropertyByTag(tag);
    // Unlike reading, writing an unknown or null tag fails, and it leaves error untouched.
    if (!row) return false;
    const void* v = row->getAs_void(this);
    switch (row->kind) {
    case CEntityProperty::eDataTypeInt:
        return CRWBase::writeText_int(out, static_cast<const int*>(v), error);
    case CEntityProperty::eDataTypeUnsigned:
        return CRWBase::writeText_unsigned(out, static_cast<const unsigned*>(v), error);
    case CEntityProperty::eDataTypeFloat:
        return CRWBase::writeText_float(out, static_cast<const float*>(v), error);
    case CEntityProperty::eDataTypeBool:
        return CRWBase::writeText_bool(out, static_cast<const bool*>(v), error);
    case CEntityProperty::eDataTypeCString:
        return CRWBase::writeText_cstring(out, static_cast<const char*>(v), error);
    case CEntityProperty::eDataTypeHActor:
        return CRWBase::writeText_HActor(out, static_cast<const CEntityHandle<CActor>*>(v), error);
    case CEntityProperty::eDataTypeString:
        return CRWBase::writeText_String(out, static_cast<const String*>(v), error);
    case CEntityProperty::eDataTypeVector:
        return CRWBase::writeText_CVector(out, static_cast<const CVector*>(v), error);
    case CEntityProperty::eDataTypeEulerAngles:
        return CRWBase::writeText_CEulerAngles(out, static_cast<const CEulerAngles*>(v), error);
    case CEntityProperty::eDataTypeEventCommand:
        return CRWBase::writeText_CEventCommand(out, static_cast<const CEventCommand*>(v), error);
    case CEntityProperty::eDataTypeEventCondition:
        return CRWBase::writeText_CEventCondition(out, static_cast<const CEventCondition*>(v), error);
    case CEntityProperty::eDataTypeModelInstance:
        return CRWBase::writeText_CModelInstance(out, static_cast<const CModelInstance*>(v), error);
    case CEntityProperty::eDataTypeDFMInstance:
        return CRWBase::writeText_CDFMInstance(out, static_cast<const CDeformableModelInstance*>(v), error);
    case CEntityProperty::eDataTypeTexture:
        return CRWBase::writeText_textureStruct(out, static_cast<const textureStruct*>(v), error);
    case CEntityProperty::eDataTypeKeyFramedARGB:
        return CRWBase::writeText_CKeyFramedARGB(out, static_cast<const CKeyFramedARGB*>(v), error);
    default:
        error = kUnhandledKind;
        return false;
    }
}

// Writes rows in table order, inherited ones first, and stops at the first failure, leaving what
// was already written.
bool CEntity::writeText(CWriter& writer, String& error) {
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        const CEntityProperty& row = type->properties[i];
        // Kinds outside the range and transient rows are passed over. Net blobs lie inside the
        // range, but add marks them transient, so they are skipped as well.
        if (row.kind < CEntityProperty::eDataTypeInt || row.kind > CEntityProperty::eDataTypeNetBlob ||
            row.hasFlag(CEntityProperty::eFlagTransient))
            continue;
        COutStream* value = writer.beginProperty(row.tag, error);
        // The row is looked up again by its tag, so each row that is to be written must have one.
        if (!value || !writePropertyText(row.tag, *value, error) || !writer.endProperty(error)) return false;
    }
    return true;
}

// --- handles -------------------------------------------------------------------------

uint32_t CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries];
// Head of the list of free slots. An odd table entry is free and holds the next free slot times
// two plus one; an even entry is the 32-bit address of a live entity. Entities must therefore lie
// at even addresses.
uint16_t CEntityHandleBase::sNextAvailableSlot;
uint16_t CEntityHandleBase::sNextAvailableUniqueId;

namespace {

// The table is set up by the first registration: every slot links to the next
// one, and the last free slot's link decodes to 0xFFFF.
void initHandleTable() {
    for (uint32_t i = 1; i < CEntityHandleBase::kMaxEntitySlotEntries - 1; ++i)
        CEntityHandleBase::sCollSlotEntries[i] = (i + 1) * 2 + 1;
    // Slot 0 is never handed out, because a handle with slot 0 is null. Its nonzero entry also
    // marks the table as set up.
    CEntityHandleBase::sCollSlotEntries[0] = 0xFFFFFFFFu;
    CEntityHandleBase::sCollSlotEntries[CEntityHandleBase::kMaxEntitySlotEntries - 1] = 0xFFFFFFFFu;
    CEntityHandleBase::sNextAvailableSlot = 1;
    CEntityHandleBase::sNextAvailableUniqueId = 1;
}

} // namespace

CEntityHandleBase::CEntityHandleBase(CEntity* entity) {
    if (entity) {
        slot = entity->handleSlot;
        serial = entity->handleSerial;
    }
}

// Yields the entity only while its slot is occupied and the serials agree. The serial check
// matters because a freed slot is reused, and an old handle would otherwise resolve to the new
// occupant.
CEntity* CEntityHandleBase::ptr() const {
    if (slot == 0 || slot >= kMaxEntitySlotEntries || serial == 0) return nullptr;
    const uint32_t entry = sCollSlotEntries[slot];
    if (entry & 1) return nullptr;
    CEntity* entity = fromAddr32<CEntity>(entry);
    return entity->handleSerial == serial ? entity : nullptr;
}

void CEntityHandleBase::registerEntity(CEntity* entity) {
    // Static storage starts as zeros, so this test works even for entities constructed during
    // static initialisation, before other set-up has run.
    if (sCollSlotEntries[0] == 0) initHandleTable();
    if (sNextAvailableSlot >= kMaxEntitySlotEntries)
        GTFO("Out of handle slots - increase kMaxEntitySlotEntries");
    const uint16_t s = sNextAvailableSlot;
    entity->handleSlot = s;
    entity->handleSerial = sNextAvailableUniqueId;
    // Serials run from 1 to 65535 and then start again at 1, skipping 0, which ptr treats as null.
    if (++sNextAvailableUniqueId == 0) sNextAvailableUniqueId = 1;
    // The link to the next free slot has to be read before the entity's address overwrites it.
    sNextAvailableSlot = static_cast<uint16_t>(static_cast<int32_t>(sCollSlotEntries[s]) >> 1);
    sCollSlotEntries[s] = toAddr32(entity);
}

// Tests whether a raw address belongs to a registered entity without dereferencing it. Odd values
// are refused first because they could equal a free slot's link. The search covers the whole
// table, so its cost grows with the table, not with the number of entities.
CEntity* CEntityHandleBase::findLiveEntity(uint32_t address) {
    if (address == 0 || (address & 1)) return nullptr;
    for (int slot = 1; slot < kMaxEntitySlotEntries; ++slot)
        if (sCollSlotEntries[slot] == address) return fromAddr32<CEntity>(address);
    return nullptr;
}

// Makes the next registration receive exactly this slot and serial; later serials count on from
// there. It returns false, with the free list and counters unchanged, if the slot is occupied, out
// of range or not on the free list, or if the serial is 0.
bool CEntityHandleBase::handOutNext(uint16_t slot, uint16_t serial) {
    if (sCollSlotEntries[0] == 0) initHandleTable();
    if (slot == 0 || slot >= kMaxEntitySlotEntries || serial == 0 || !(sCollSlotEntries[slot] & 1))
        return false;
    // Unlink the slot from the free list, then put it at its head.
    uint16_t prev = 0;
    uint16_t at = sNextAvailableSlot;
    for (int steps = 0; at != slot; ++steps) {
        // The step limit ends the walk even if the links formed a loop.
        if (at == 0 || at >= kMaxEntitySlotEntries || steps >= kMaxEntitySlotEntries) return false;
        prev = at;
        at = static_cast<uint16_t>(sCollSlotEntries[at] >> 1);
    }
    // With free slots 1, 2, 3, 4 and slot 3 wanted, slot 2 is linked to 4 and slot 3 to the old
    // head 1, giving 3, 1, 2, 4. If the slot was already the head, it is taken off and put back.
    const uint32_t next = sCollSlotEntries[slot];
    if (prev)
        sCollSlotEntries[prev] = next;
    else
        sNextAvailableSlot = static_cast<uint16_t>(next >> 1);
    sCollSlotEntries[slot] = static_cast<uint32_t>(sNextAvailableSlot) * 2 + 1;
    sNextAvailableSlot = slot;
    sNextAvailableUniqueId = serial;
    return true;
}

void CEntityHandleBase::unregisterEntity(CEntity* entity) {
    const uint16_t s = entity->handleSlot;
    // Slot 0 is an entity already unregistered: it must never join the free list.
    if (s != 0 && s < kMaxEntitySlotEntries) {
        // The freed slot becomes the head and is the next to be reused. When no slot was free, the
        // head 0xFFFF is stored as 0x1FFFF, which decodes to 0xFFFF again and still marks the end.
        sCollSlotEntries[s] = static_cast<uint32_t>(sNextAvailableSlot) * 2 + 1;
        sNextAvailableSlot = s;
    }
    entity->handleSlot = 0;
    entity->handleSerial = 0;
}

// --- the text property fields of the framework's types ---------------------------------

namespace {

// Actors are stored by name and looked up at once, so the actor must already exist when the line
// is read. The handle is cleared first: an empty line succeeds with a null handle, and an unknown
// name fails with one.
bool readActorHandle(CInStream& in, void* value, String& error) {
    auto* handle = static_cast<CEntityHandle<CActor>*>(value);
    return CRWBase::readText_line(in, error, [&](const char* text) {
        *handle = CEntityHandle<CActor>();
        if (!text[0]) return true;
        CActor* actor = gGameBase ? gGameBase->findActorByName(text) : nullptr;
        if (!actor) {
            error.printf("Failed to find actor (%s)", text);
            return false;
        }
        *handle = CEntityHandle<CActor>(actor);
        return true;
    });
}

bool writeActorHandle(COutStream& out, const void* value, String& error) {
    // A handle that is null or whose actor is gone writes an empty name, which readActorHandle
    // turns back into a null handle.
    const CActor* actor = static_cast<const CEntityHandle<CActor>*>(value)->ptr();
    return CRWBase::writeText_cstring(out, actor ? actor->getName() : "", error);
}

// Commands and conditions are stored as the name of the function they call.
template <typename T>
bool readEventCall(CInStream& in, void* value, String& error) {
    return CRWBase::readText_line(in, error, [&](const char* text) {
        // The text is handed over without checking that such a function exists, so a wrong name is
        // not reported here.
        static_cast<T*>(value)->setData(text);
        return true;
    });
}

template <typename T>
bool writeEventCall(COutStream& out, const void* value, String& error) {
    return CRWBase::writeText_cstring(out, static_cast<const T*>(value)->getData(), error);
}

} // namespace

// Each type is registered with a reader and a writer that cast from void*, so the template
// argument of both must be the type its key stands for.
void registerEntityTextFields() {
    CRWBase::registerOwnedType(eRWOwnedHActor, {readActorHandle, writeActorHandle});
    CRWBase::registerOwnedType(eRWOwnedEventCommand,
                               {readEventCall<CEventCommand>, writeEventCall<CEventCommand>});
    CRWBase::registerOwnedType(eRWOwnedEventCondition,
                               {readEventCall<CEventCondition>, writeEventCall<CEventCondition>});
}
