// A weak pointer to an entity for holders that outlive what they point at:
// it reads like a pointer but goes through the entity's handle at each use,
// so an entity deleted while it is held reads as null instead of as freed
// memory.
#pragma once

#include <cstddef>

#include "entity/entity.h"

template <typename T>
class TEntityRef {
public:
    TEntityRef() = default;
    TEntityRef(T* entity) { set(entity); } // NOLINT(google-explicit-constructor): assigned like a pointer
    TEntityRef& operator=(T* entity) {
        set(entity);
        return *this;
    }
    TEntityRef& operator=(std::nullptr_t) {
        clear();
        return *this;
    }
    TEntityRef(const TEntityRef&) = default;
    TEntityRef& operator=(const TEntityRef&) = default;

    // The entity, or null when none was set or it has been deleted since.
    T* get() const { return static_cast<T*>(handle.ptr()); }
    operator T*() const { return get(); } // NOLINT(google-explicit-constructor)
    // Callers check for null first: a deleted entity reads as null.
    T* operator->() const { return get(); }
    // Whether an entity was set and not cleared since, alive or deleted: a
    // holder that must undo what it did with the entity asks this, not get().
    bool held() const { return handle.slot != 0; }
    void clear() { handle = CEntityHandleBase(); }

private:
    void set(T* entity) { handle = CEntityHandleBase(entity); }

    CEntityHandleBase handle;
};
