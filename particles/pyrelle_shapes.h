// Emission shapes (points and normals drawn from simple volumes and surfaces,
// and containment), the shape modules that wrap one, and the region module
// that joins shape modules.
#pragma once

#include "core/dirmat.h"
#include "particles/pyrelle_module.h"

class CReader;
class String;

enum EPyrelleShapeType {
    ePylShapeInfiniteVolume = 1,
    ePylShapePoint = 2,
    ePylShapeSphere = 3,
    ePylShapeBox = 4,
    ePylShapeCylinder = 5,
    ePylShapeDisk = 6,
    ePylShapeCone = 7,
};

// A random unit vector.
CVector pylRandomDirectionVector();
// A random point of the unit ball.
CVector pylRandomPointInUnitSphere();

class CPyrelleShape {
public:
    explicit CPyrelleShape(int type_) : type(type_) {}
    virtual ~CPyrelleShape() = default;
    CPyrelleShape(const CPyrelleShape&) = delete;
    CPyrelleShape& operator=(const CPyrelleShape&) = delete;

    virtual int getType() const { return type; }
    virtual int getMemorySizeInBytes() const = 0;
    virtual CVector getPoint() = 0;
    virtual void getPointAndNormal(CVector* point, CVector* normal) = 0;
    virtual bool containsPoint(const CVector&) { return false; }
    // "surfaceOnly" and "thickness", then the shape's own keys.
    virtual bool readText(CReader& reader, String& error);

    // A new shape of the type with its defaults; fatal for any other number.
    static CPyrelleShape* createNewShape(int type);
    // The same, null for a number outside the shape types.
    static CPyrelleShape* createNewShapeChecked(int type);

    int type;
    bool surfaceOnly = false;
    float thickness = 0.0f;
};

class CPyrelleInfiniteVolume : public CPyrelleShape {
public:
    CPyrelleInfiniteVolume() : CPyrelleShape(ePylShapeInfiniteVolume) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override { return {0, 0, 0}; }
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

class CPyrellePoint : public CPyrelleShape {
public:
    CPyrellePoint() : CPyrelleShape(ePylShapePoint) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override { return {0, 0, 0}; }
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

class CPyrelleSphere : public CPyrelleShape {
public:
    CPyrelleSphere() : CPyrelleShape(ePylShapeSphere) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) override;
    bool readText(CReader& reader, String& error) override;
    float radius = 1.0f;
    bool hemisphere = false; // y >= 0 only
};

class CPyrelleBox : public CPyrelleShape {
public:
    CPyrelleBox() : CPyrelleShape(ePylShapeBox) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) override;
    bool readText(CReader& reader, String& error) override;
    CVector size{1, 1, 1}; // full edge lengths
    bool oneDirectionNormals = false;
};

class CPyrelleCylinder : public CPyrelleShape {
public:
    CPyrelleCylinder() : CPyrelleShape(ePylShapeCylinder) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) override;
    bool readText(CReader& reader, String& error) override;
    float radius = 1.0f, height = 1.0f;
};

// A disk in the xy plane; it contains nothing.
class CPyrelleDisk : public CPyrelleShape {
public:
    CPyrelleDisk() : CPyrelleShape(ePylShapeDisk) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool readText(CReader& reader, String& error) override;
    float radius = 1.0f;
    bool twoSided = false, ringNormals = false;
};

// Along z: radius1 at the bottom (z = -height / 2), radius2 at the top.
class CPyrelleCone : public CPyrelleShape {
public:
    CPyrelleCone() : CPyrelleShape(ePylShapeCone) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) override;
    bool readText(CReader& reader, String& error) override;
    float radius1 = 1.0f, radius2 = 2.0f, height = 1.0f;
};

// A module that wraps a shape so that other modules can test points against it.
class CShapeModule : public CPyrelleModule {
public:
    explicit CShapeModule(CPyrelleShape* ownShape);
    ~CShapeModule() override;
    int getMemorySizeInBytes() const override;
    // The module keys, then the shape's keys (no "shapeData" block).
    bool readText(CReader& reader, String& error) override;
    // p moved into the module's frame of the instance, then asked of the shape.
    virtual bool containsPoint(CEffectInstance* instance, const CVector& p);

    CPyrelleShape* moduleShape; // owned
};

class CSphereShapeModule : public CShapeModule {
public:
    CSphereShapeModule();
    int getType() const override { return ePylModuleSphereShape; }
};
class CBoxShapeModule : public CShapeModule {
public:
    CBoxShapeModule();
    int getType() const override { return ePylModuleBoxShape; }
};
class CCylinderShapeModule : public CShapeModule {
public:
    CCylinderShapeModule();
    int getType() const override { return ePylModuleCylinderShape; }
};
class CConeShapeModule : public CShapeModule {
public:
    CConeShapeModule();
    int getType() const override { return ePylModuleConeShape; }
};

// Shape modules joined: a point is inside when any child contains it.
class CPyrelleRegion : public CPyrelleModule {
public:
    CPyrelleRegion() : CPyrelleModule(2) {}
    int getType() const override { return ePylModuleRegion; }
    int getMemorySizeInBytes() const override;
    bool containsPoint(CEffectInstance* instance, const CVector& p);
};
