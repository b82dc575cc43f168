// The boat garage's station.

#include "frontend/CMenuStation_Garage.h"

bool g_orvanta_garage_return_to_lodge = false;
