// SharedField: loads and stores of configuration record fields that cross threads.
//
// A window (GUI thread) or a host thread preparing a download stores record fields while the
// periodic tick (timer thread) reads them. Both sides go through these relaxed atomic accesses
// on the plain fields, so a reader sees either the old or the new value of each field and
// neither side ever waits. Every value the tick takes from the record is used on its own (a
// buffer limit, a poll rate, one motor's threshold or feedback source); a tick that meets an
// Apply half done works with fields each of which a window could have stored alone, and the
// next tick sees the whole new set. Code that runs on one thread only (Load at construction)
// keeps its plain accesses.
#pragma once

#include <atomic>
#include <type_traits>

#include "link/Packets.h"

namespace ostrel {

template <typename T>
T LoadShared(const T& field) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T, typename V>
void StoreShared(T& field, V value) {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Applies op(to, from) to each field of a motor record pair.
template <typename To, typename From, typename Op>
void EachMotorField(To& to, From& from, Op op) {
    op(to.controlInputSource, from.controlInputSource);
    op(to.controlInputIndex, from.controlInputIndex);
    op(to.controlInputGain, from.controlInputGain);
    op(to.pidFeedbackSource, from.pidFeedbackSource);
    op(to.pidFeedbackIndex, from.pidFeedbackIndex);
    op(to.fixedOne, from.fixedOne);
    op(to.controlOutputSource, from.controlOutputSource);
    op(to.controlOutputIndex, from.controlOutputIndex);
    op(to.fixedFFFF, from.fixedFFFF);
    op(to.inputSignal129, from.inputSignal129);
    op(to.inputSignal97, from.inputSignal97);
    op(to.inputSignal65, from.inputSignal65);
    op(to.backLashCount, from.backLashCount);
    op(to.backLashSpeed, from.backLashSpeed);
    op(to.countsPerUnit, from.countsPerUnit);
    op(to.accelerationPerCount, from.accelerationPerCount);
    op(to.accelerationMillionths, from.accelerationMillionths);
    op(to.velocityPerCount, from.velocityPerCount);
    op(to.hostMotorValueA, from.hostMotorValueA);
    op(to.hostMotorValueB, from.hostMotorValueB);
    op(to.hostMotorFlag, from.hostMotorFlag);
    op(to.reserved, from.reserved);
    op(to.maxFollowingError, from.maxFollowingError);
}

// Applies op(to, from) to each field of a PID record pair.
template <typename To, typename From, typename Op>
void EachPidField(To& to, From& from, Op op) {
    op(to.pGain, from.pGain);
    op(to.iGain, from.iGain);
    op(to.dGain, from.dGain);
    op(to.deadband, from.deadband);
    op(to.maxErrorI, from.maxErrorI);
    op(to.offset, from.offset);
    op(to.velFFGain, from.velFFGain);
    op(to.lowPassFilter, from.lowPassFilter);
    for (size_t i = 0; i < sizeof to.reserved; ++i) op(to.reserved[i], from.reserved[i]);
    op(to.maxFollowingError, from.maxFollowingError);
}

inline MotorRecord LoadShared(const MotorRecord& shared) {
    MotorRecord copy{};
    EachMotorField(copy, shared, [](auto& to, const auto& from) { to = LoadShared(from); });
    return copy;
}

inline void StoreShared(MotorRecord& shared, const MotorRecord& value) {
    EachMotorField(shared, value, [](auto& to, const auto& from) { StoreShared(to, from); });
}

inline PidRecord LoadShared(const PidRecord& shared) {
    PidRecord copy{};
    EachPidField(copy, shared, [](auto& to, const auto& from) { to = LoadShared(from); });
    return copy;
}

inline void StoreShared(PidRecord& shared, const PidRecord& value) {
    EachPidField(shared, value, [](auto& to, const auto& from) { StoreShared(to, from); });
}

}  // namespace ostrel
