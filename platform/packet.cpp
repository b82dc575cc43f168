// Typed network packets.

#include "platform/packet.h"

#include "core/strutil.h"
#include "platform/gtfo.h"

namespace {

// Keeps a fixed table of registered packet types and fills each packet's header fields from its
// type. The send functions are empty, so a packet goes nowhere.
constexpr int kMaxPacketTypes = 32;

CPacketTypeInfo* sPacketTypes[kMaxPacketTypes];
int sPacketTypeCount;

} // namespace

CPacketTypeInfo::CPacketTypeInfo(const char* typeName, uint16_t typeValue, int32_t size, uint32_t typeFlags)
    : name(typeName), value(typeValue), payloadSize(size), flags(typeFlags), registered(0),
      hash(static_cast<uint16_t>(computeStringHashIgnoreCase(typeName, 0))) {}

void registerPacketType(CPacketTypeInfo* info) {
    if (info->registered) return;
    if (sPacketTypeCount >= kMaxPacketTypes) GTFO("Too many packet types registering %s", info->name);
    sPacketTypes[sPacketTypeCount++] = info;
    // The count is already raised here, so the first type gets 1 and 0 keeps meaning unregistered.
    info->registered = static_cast<uint32_t>(sPacketTypeCount);
}

// The type comes in as an argument because the virtual getPacketTypeInfo can't reach the derived
// class during base construction.
CPacket::CPacket(const CPacketTypeInfo& info)
    : typeHash(info.hash), typeValue(info.value), payloadSize(info.payloadSize) {}

CPacket::~CPacket() = default;

void CPacket::broadcast() {}

void CPacket::sendTo(const CNetHost*) {}

void CPacket::sendToAllRemote() {}

void CPacket::setPayloadSize(int size) {
    if (getPacketTypeInfo().flags & CPacketTypeInfo::eFlagVariableSize) payloadSize = size;
}
