// The game base.

#include "entity/game_base.h"

#include "core/strutil.h"
#include "entity/actor.h"

CGameBase* gGameBase = nullptr;

CGameBase::CGameBase() {
    gGameBase = this;
}

CGameBase::~CGameBase() {
    while (actorListHead) actorListHead->detachFromList();
    if (gGameBase == this) gGameBase = nullptr;
}

void CGameBase::reportScriptException(String& text) {
    if (scriptExceptionReported) return;
    scriptExceptionReported = true;
    scriptExceptionText = text;
}

void CGameBase::addActorToList(CActor* actor) {
    if (actor) actor->addToEndOfList(&actorListHead);
}

void CGameBase::removeActorFromList(CActor* actor) {
    if (actor && actor->prevLink) actor->detachFromList();
}

CActor* CGameBase::findActorByName(const char* name) {
    if (!name || !*name) return nullptr;
    for (CActor* a = actorListHead; a; a = a->nextActor)
        if (__qel_stricmp(a->getName(), name) == 0) return a;
    return nullptr;
}

bool CGameBase::actorDamagedByAttack(CActor* actor, int attackId) {
    for (const SActorDamageHistory& entry : actorDamageHistoryList)
        if (entry.actor == actor && entry.attackId == attackId) return false;
    actorDamageHistoryList[actorDamageHistoryPtr] = {actor, attackId};
    actorDamageHistoryPtr = (actorDamageHistoryPtr + 1) % kDamageHistorySize;
    return true;
}

void CGameBase::resetActorAttackHistory() {
    for (SActorDamageHistory& entry : actorDamageHistoryList) entry = {nullptr, 0};
    actorDamageHistoryPtr = 0;
}

int32_t deltaT = 2184; // 1/30 s
float videoDeltaT = 1.0f / 30.0f;
char gLevelToLoad[256];
