// The engine's containers: Array (growable, MEM1 or MEM2 storage), StaticArray
// (fixed capacity, inline), Heap (an object pool) and StaticHeap (a pool whose
// nodes live inside it).
//
// Element types must be trivially relocatable: storage is reallocated and
// elements are moved by raw byte copy, so an element must not point into itself.
#pragma once

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/addr32.h"
#include "core/qelheap.h"

namespace qearray_detail {

// The fatal errors of the containers.
[[noreturn]] void outOfMemory();
[[noreturn]] void growBeyondMax(int maxAlloc);
[[noreturn]] void invalidCount(int count);
[[noreturn]] void invalidIndex(int index, int count);

// The storage calls, out of line: a block of the chosen heap, or the block
// reallocated in the heap that holds it; fatal "Out of memory" on failure.
void* allocateStorage(void* old, int elementSize, int n, bool inMem2);

} // namespace qearray_detail

template <typename T>
class Array {
public:
    // Growth never takes fewer than 256 bytes' nor more than 4 MB's worth of
    // elements at a time (plus one).
    static constexpr int kMinGrowth = 256 / static_cast<int>(sizeof(T)) + 1;
    static constexpr int kMaxGrowth = 4194304 / static_cast<int>(sizeof(T)) + 1;
    static_assert(alignof(T) <= 32, "engine heap blocks are 32-byte aligned");

    Array() = default;
    Array(int initialAlloc, int minimum, int maximum) : minAlloc(minimum), maxAlloc(maximum) {
        allocate(initialAlloc, false);
    }
    Array(const Array& other) : minAlloc(other.minAlloc), maxAlloc(other.maxAlloc) { *this = other; }
    ~Array() { freeMemory(); }

    Array& operator=(const Array& other) {
        if (this == &other) return *this;
        n(other.count, false);
        for (int i = 0; i < count; ++i) data[i] = other.data[i];
        return *this;
    }

    // Sets the storage to n elements, clamped into minAlloc..maxAlloc. New
    // storage comes from MEM2 when asked; existing storage stays in its heap.
    void allocate(int n, bool inMem2) {
        if (n < minAlloc) n = minAlloc;
        if (n > maxAlloc) n = maxAlloc;
        if (n == alloc) return;
        if (n > 0) {
            data = static_cast<T*>(
                qearray_detail::allocateStorage(data.get(), static_cast<int>(sizeof(T)), n, inMem2));
        } else {
            ourFree(data.get());
            data = nullptr;
        }
        alloc = n;
    }

    // Makes room for k more elements, growing by about a third.
    void prepareForMore(int k) {
        const int64_t need = static_cast<int64_t>(count) + k;
        if (need > maxAlloc) qearray_detail::growBeyondMax(maxAlloc);
        if (alloc >= need) return;
        int64_t extra = need / 3 + 1;
        if (extra < kMinGrowth) extra = kMinGrowth;
        if (extra > kMaxGrowth) extra = kMaxGrowth;
        const int64_t want = need + extra;
        allocate(want > INT_MAX ? INT_MAX : static_cast<int>(want), false);
    }

    // Sets the count: destroys the elements cut off, default-constructs new ones.
    void n(int newCount, bool inMem2 = false) {
        if (newCount == count) return;
        if (newCount < 0) qearray_detail::invalidCount(newCount);
        if (newCount > maxAlloc) qearray_detail::growBeyondMax(maxAlloc);
        if (newCount < count) {
            dtorItems(newCount, count - newCount);
        } else {
            if (newCount > alloc) {
                if (count == 0)
                    allocate(newCount, inMem2);
                else
                    prepareForMore(newCount - count);
            }
            for (int i = count; i < newCount; ++i) new (&data[i]) T;
        }
        count = newCount;
    }

    // Appends a copy of the value; returns its index. The value may be one of
    // this array's own elements.
    int add(const T& value) {
        if (count >= alloc && ownsElement(&value)) {
            const T copy(value); // growing would move the original
            return add(copy);
        }
        prepareForMore(1);
        new (&data[count]) T(value);
        return count++;
    }

    // Appends a default-constructed element and returns it.
    T* add() {
        prepareForMore(1);
        T* element = new (&data[count]) T;
        ++count;
        return element;
    }

    // Puts a copy of the value at the index (0 to count), moving the later
    // elements up. The value may be one of this array's own elements.
    void insert(int index, const T& value) {
        if (index < 0 || index > count) qearray_detail::invalidIndex(index, count);
        if (ownsElement(&value)) {
            const T copy(value); // the move up or a reallocation would change the original
            insert(index, copy);
            return;
        }
        prepareForMore(1);
        std::memmove(static_cast<void*>(&data[index + 1]), static_cast<const void*>(&data[index]),
                     static_cast<size_t>(count - index) * sizeof(T));
        new (&data[index]) T(value);
        ++count;
    }

    // Removes k elements from first on (at most to the end), keeping the order
    // of the rest. Removing everything from the start empties the array.
    void remove(int first, int k = 1) {
        if (k < 1) return;
        if (first == 0 && k >= count) {
            empty();
            return;
        }
        if (first < 0 || first >= count) return;
        if (k > count - first) k = count - first;
        dtorItems(first, k);
        std::memmove(static_cast<void*>(&data[first]), static_cast<const void*>(&data[first + k]),
                     static_cast<size_t>(count - first - k) * sizeof(T));
        count -= k;
    }

    // The C library's qsort over all elements.
    void sort(int (*compare)(const T*, const T*)) {
        if (count < 2) return;
        int (*const saved)(const T*, const T*) = sCompare;
        sCompare = compare;
        std::qsort(static_cast<void*>(data.get()), static_cast<size_t>(count), sizeof(T), &compareThunk);
        sCompare = saved;
    }

    // Destroys every element and shrinks the storage back to minAlloc.
    void empty() {
        dtorItems(0, count);
        count = 0;
        allocate(minAlloc, false);
    }

    // Destroys every element and releases the storage; the minimum is forgotten.
    void freeMemory() {
        minAlloc = 0;
        dtorItems(0, count);
        count = 0;
        allocate(0, false);
    }

    // Destroys elements first to first + k - 1, the last one first.
    void dtorItems(int first, int k) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int i = first + k - 1; i >= first; --i) data[i].~T();
        }
    }

    T& operator[](int i) {
        assert(i >= 0 && i < count);
        return data.get()[i];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < count);
        return data.get()[i];
    }
    T* begin() { return data.get(); }
    T* end() { return data.get() + count; }
    const T* begin() const { return data.get(); }
    const T* end() const { return data.get() + count; }

    int32_t alloc = 0;             // elements the storage holds
    int32_t minAlloc = 0;          // the storage never shrinks below this
    int32_t maxAlloc = 0x7FFFFFFF; // nor grows beyond this; a count beyond it is fatal
    int32_t count = 0;             // live elements, at the front
    Ptr32<T> data;                 // MEM1 or MEM2 block, or null when alloc is 0

private:
    bool ownsElement(const T* p) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        const uintptr_t start = reinterpret_cast<uintptr_t>(data.get());
        return a >= start && a < start + static_cast<uintptr_t>(alloc) * sizeof(T);
    }

    static int compareThunk(const void* a, const void* b) {
        return sCompare(static_cast<const T*>(a), static_cast<const T*>(b));
    }
    static inline int (*sCompare)(const T*, const T*) = nullptr; // the comparison of the running sort
};

static_assert(sizeof(Array<int>) == 20 && offsetof(Array<int>, count) == 12 &&
              offsetof(Array<int>, data) == 16);

// Fixed capacity, stored inline. The destructor does nothing to the elements.
template <typename T, int N>
class StaticArray {
public:
    StaticArray() : count(0) {}

    // The next element, or null when full.
    T* add() { return count < N ? &items[count++] : nullptr; }
    // Removes one element, moving the later ones down.
    void remove(int index) {
        assert(index >= 0 && index < count);
        for (int i = index; i + 1 < count; ++i) items[i] = items[i + 1];
        --count;
    }
    void empty() { count = 0; }
    static constexpr int maxSize() { return N; }

    T& operator[](int i) {
        assert(i >= 0 && i < count);
        return items[i];
    }
    const T& operator[](int i) const {
        assert(i >= 0 && i < count);
        return items[i];
    }
    T* begin() { return items; }
    T* end() { return items + count; }

    int32_t count;
    T items[N];
};

// A pool node: the element first, then the links. A free node carries
// kHeapNodeFreeMark in prev and the next free node in next; a node in use links
// to the newer (prev) and older (next) nodes in use.
template <typename T>
struct HeapNode {
    alignas(T) unsigned char element[sizeof(T)];
    HeapNode* prev;
    HeapNode* next;

    T* get() { return reinterpret_cast<T*>(element); }
    static HeapNode* of(T* e) { return reinterpret_cast<HeapNode*>(e); }
    static HeapNode* freeMark() { return reinterpret_cast<HeapNode*>(static_cast<uintptr_t>(0xF0F0F0F0u)); }
    bool isFree() const { return prev == freeMark(); }
};

// An object pool: hands out constructed elements from free nodes and keeps the
// elements in use on a list from newest to oldest.
template <typename T>
class Heap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    virtual ~Heap() { empty(); }
    virtual int maxSize() = 0;

    // A default-constructed element, or null when the pool is full.
    T* add() {
        HeapNode<T>* node = _add();
        if (!node) return nullptr;
        return new (node->element) T;
    }

    // Destroys the element and frees its node; returns the next older element
    // in use, so that a walk from newest to oldest can remove as it goes.
    T* remove(T* element) {
        HeapNode<T>* node = HeapNode<T>::of(element);
        element->~T();
        HeapNode<T>* older = node->next;
        _remove(node);
        return older ? older->get() : nullptr;
    }

    void empty() {
        while (newest) remove(newest->get());
        oldest = nullptr;
    }

    T* getNewest() const { return newest ? newest->get() : nullptr; }
    // No free node is left.
    bool isFull() const { return freeList == nullptr; }
    T* getOldest() const { return oldest ? oldest->get() : nullptr; }
    static T* getOlder(T* element) {
        HeapNode<T>* n = HeapNode<T>::of(element)->next;
        return n ? n->get() : nullptr;
    }
    static T* getNewer(T* element) {
        HeapNode<T>* n = HeapNode<T>::of(element)->prev;
        return n ? n->get() : nullptr;
    }

protected:
    virtual HeapNode<T>* _add() = 0;
    virtual void _remove(HeapNode<T>* node) = 0;

    HeapNode<T>* freeList = nullptr;
    HeapNode<T>* newest = nullptr; // head of the in-use list
    HeapNode<T>* oldest = nullptr; // its tail
};

template <typename T, int N>
class StaticHeap : public Heap<T> {
public:
    StaticHeap() {
        for (int i = 0; i < N; ++i) {
            nodes[i].prev = HeapNode<T>::freeMark();
            nodes[i].next = i + 1 < N ? &nodes[i + 1] : nullptr;
        }
        this->freeList = N > 0 ? &nodes[0] : nullptr;
    }
    ~StaticHeap() override { this->empty(); }
    int maxSize() override { return N; }

    HeapNode<T>* getNodes() { return nodes; }
    const HeapNode<T>* getNodes() const { return nodes; }

protected:
    HeapNode<T>* _add() override {
        HeapNode<T>* node = this->freeList;
        if (!node) return nullptr;
        this->freeList = node->next;
        node->prev = nullptr;
        node->next = this->newest;
        if (this->newest)
            this->newest->prev = node;
        else
            this->oldest = node;
        this->newest = node;
        return node;
    }

    void _remove(HeapNode<T>* node) override {
        if (node->prev)
            node->prev->next = node->next;
        else
            this->newest = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            this->oldest = node->prev;
        node->prev = HeapNode<T>::freeMark();
        node->next = this->freeList;
        this->freeList = node;
    }

private:
    HeapNode<T> nodes[N];
};
