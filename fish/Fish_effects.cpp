// The fish's particle effects, sounds and rumble.

#include "fish/Fish.h"

void CFish::cacheEffects() {}
void CFish::processEffects(float) {}
void CFish::playSplash() {}
void CFish::playTrail(bool) {}
void CFish::positionTrail(bool) {}
void CFish::playMagic() {}
void CFish::positionMagic() {}
void CFish::playLegendary() {}
void CFish::playOutOfWater() {}
void CFish::positionOutOfWaterFx() {}
void CFish::playDisturb() {}
void CFish::stopDisturb() {}
void CFish::playJump() {}
void CFish::playTopwaterStrikeSplash() {}
void CFish::killEffect(int32_t& handle) {
    handle = -1;
}
void CFish::killEffects() {}
