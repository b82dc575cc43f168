// The script list types: one template of proxies over the element types.

#include "entity/VeskaList.h"

#include "entity/veska.h"
#include "entity/veska_args.h"

#include <new>

using VM = VeskaVirtualMachine;

namespace {

// What differs between the element types: the script names and how an element
// travels in an argument block.
template <typename T>
struct SListTraits;

template <>
struct SListTraits<int32_t> {
    static constexpr const char* kClass = "IntList";
    static int32_t read(VeskaArgs& args) { return args.getInt(); }
};

template <>
struct SListTraits<float> {
    static constexpr const char* kClass = "FloatList";
    static float read(VeskaArgs& args) { return args.getFloat(); }
};

template <>
struct SListTraits<FastString> {
    static constexpr const char* kClass = "StringList";
    // The text is shared, not copied.
    static FastString read(VeskaArgs& args) { return FastString(args.getString()); }
};

// The list a method is called on; a null list fails the calling thread.
template <typename T>
Array<T>* listOf(VeskaArgs& args, const char* method) {
    Array<T>* list = args.object<Array<T>>();
    if (!list) veskaNullObjectException(SListTraits<T>::kClass, method);
    return list;
}

template <typename T>
void size_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (const Array<T>* list = listOf<T>(args, "size")) VeskaArgs::setInt(result, list->count);
}

template <typename T>
void add_proxy(void* block) {
    VeskaArgs args(block);
    Array<T>* list = listOf<T>(args, "add");
    if (list) list->add(SListTraits<T>::read(args));
}

template <typename T>
void remove_proxy(void* block) {
    VeskaArgs args(block);
    Array<T>* list = listOf<T>(args, "remove");
    if (!list) return;
    const int index = args.getInt();
    // Removing the only element empties the list and frees its storage.
    if (index >= 0 && index < list->count) list->remove(index, 1);
}

template <typename T>
void clear_proxy(void* block) {
    VeskaArgs args(block);
    if (Array<T>* list = listOf<T>(args, "clear")) list->empty();
}

template <typename T>
void set_proxy(void* block) {
    VeskaArgs args(block);
    Array<T>* list = listOf<T>(args, "set");
    if (!list) return;
    const int index = args.getInt();
    const T value = SListTraits<T>::read(args);
    if (index >= 0 && index < list->count) (*list)[index] = value;
}

template <typename T>
void get_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    Array<T>* list = listOf<T>(args, "value");
    if (!list) return;
    const int index = args.getInt();
    if (index < 0 || index >= list->count) {
        VM::nativeFunctionException(
            FastStringf("%s::value - index %d out of range", SListTraits<T>::kClass, index),
            eProcessTickNativeException);
        return;
    }
    VeskaArgs::setReference(result, &(*list)[index]);
}

template <typename T>
void constructor_proxy(void* block) {
    VeskaArgs args(block);
    if (Array<T>* list = args.object<Array<T>>()) new (list) Array<T>;
}

// The script may read the list after destroying it, so it is emptied by an
// ordinary call (all the destructor does) rather than by the destructor, whose
// stores the optimiser may drop and leave a pointer to freed storage behind.
template <typename T>
void destructor_proxy(void* block) {
    VeskaArgs args(block);
    if (Array<T>* list = args.object<Array<T>>()) list->freeMemory();
}

void IntList_constructor_proxy(void* block) {
    constructor_proxy<int32_t>(block);
}
void IntList_destructor_proxy(void* block) {
    destructor_proxy<int32_t>(block);
}
void StringList_constructor_proxy(void* block) {
    constructor_proxy<FastString>(block);
}
void StringList_destructor_proxy(void* block) {
    destructor_proxy<FastString>(block);
}
void FloatList_constructor_proxy(void* block) {
    constructor_proxy<float>(block);
}
void FloatList_destructor_proxy(void* block) {
    destructor_proxy<float>(block);
}

// Files the class and its methods; elementType is the script's name of T.
template <typename T>
void exportList(const char* elementType, void (*constructor)(void*), void (*destructor)(void*)) {
    const char* name = SListTraits<T>::kClass;
    VM::exportNativeFunction(name, "int size()", size_proxy<T>);
    VM::exportNativeFunction(name, FastStringf("void add(%s item)", elementType), add_proxy<T>);
    VM::exportNativeFunction(name, "void remove(int index)", remove_proxy<T>);
    VM::exportNativeFunction(name, "void clear()", clear_proxy<T>);
    VM::exportNativeFunction(name, FastStringf("void set(int index, %s value)", elementType), set_proxy<T>);
    VM::exportNativeFunction(name, FastStringf("@%s value(int index)", elementType), get_proxy<T>);
    VM::exportNativeFunction(name, "void constructor()", constructor);
    VM::exportNativeFunction(name, "void destructor()", destructor);
}

} // namespace

void IntList::initClass() {
    VM::exportClass("IntList", nullptr, sizeof(Array<Element>));
    initClass_IMPL();
}

void IntList::initClass_IMPL() {
    exportList<Element>("int", IntList_constructor_proxy, IntList_destructor_proxy);
}

void StringList::initClass() {
    VM::exportClass("StringList", nullptr, sizeof(Array<Element>));
    initClass_IMPL();
}

void StringList::initClass_IMPL() {
    exportList<Element>("String", StringList_constructor_proxy, StringList_destructor_proxy);
}

void FloatList::initClass() {
    VM::exportClass("FloatList", nullptr, sizeof(Array<Element>));
    initClass_IMPL();
}

void FloatList::initClass_IMPL() {
    exportList<Element>("float", FloatList_constructor_proxy, FloatList_destructor_proxy);
}
