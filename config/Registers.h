// Registers: creation of an instance's named host registers.
//
// Each instance publishes 22 command and tuning registers (NamedRegister) and 188 per-channel
// registers (encoders, analog inputs, float and LED channels) under its host device, all with
// the same flags value. The command and tuning registers get their initial values here; the
// rigid tap and torch height values among them are then replaced by the profile's "Registers"
// section when the configuration loads (ConfigurationRecord::Load), which is why creation must
// come first. Per-channel registers get no initial value.
//
// A registration the host refuses is traced with a fixed text and leaves the handle at
// KO_HANDLE_NONE: the instance works on without that register, and since the host never issues
// handle 0, a change notification can never match it.
//
// The reaction to register changes lives elsewhere; this file only creates and names them.
#pragma once

#include "config/NamedRegister.h"
#include "host/KorvoCore.h"

class ControllerInstance;

// Registers every register in the host's creation order and stores the handles in the
// instance. Called once by the instance's constructor, before the configuration is loaded.
// GUI thread (any thread that holds the instance exclusively).
void CreateRegisters(ControllerInstance& instance);

// The host name of a named register ("RTapDeccelTime"); "" for an out-of-range value.
const char* NamedRegisterName(NamedRegister which);

// The named register whose handle is `handle`, or NamedRegister::Count when it is none of the
// instance's named registers (also for KO_HANDLE_NONE). Any thread.
NamedRegister FindNamedRegister(const ControllerInstance& instance, KoHandle handle);
