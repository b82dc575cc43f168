// A pair of the boat's hull points, front or rear, with its lateral grip.
#pragma once

class CBoatWheel;

class CBoatAxle {
public:
    CBoatWheel* left = nullptr;
    CBoatWheel* right = nullptr;
    float position = 0.0f; // front 0, rear 1
    float lateralGrip = 0.0f;
};
