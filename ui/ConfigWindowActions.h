// ConfigWindowActions: what the configuration window's buttons and show/close do to the
// instance, without the window.
//
// The window moves its controls into the two forms and calls these; they hold every step of
// Apply (system tab, motor working copies, link reset, MPG conflicts, profile, download),
// Cancel, the show and close holds, and the motor page's own buttons. Message boxes stay in
// the window: the steps that need one call back or answer a result.
//
// GUI thread. Apply, "Update OSTREL" and Home block it while the board answers (a download
// takes up to a few seconds against a silent board).
#pragma once

#include <functional>
#include <string>

#include "ui/AxisConfigForm.h"
#include "ui/SystemConfigForm.h"

class ControllerInstance;

namespace configforms {

struct ConfigWindowActions {
    // "ERROR: MPGs cannot use the same encoder channel as an axis".
    static const char* const kMpgConflictText;

    // The window is being shown: both forms reload from the configuration, and host motion is
    // held while the window is open.
    static void Show(ControllerInstance& instance, SystemConfigForm& system, AxisConfigForm& axis);

    // Apply: the system form and (currentMotor >= 0) the page's fields are stored; a changed
    // serial number or polling frequency disconnects (the reconnection downloads); every
    // motor's working copy goes into the record; an MPG on an axis's feedback encoder is
    // switched off (onMpgConflict called once); the profile is written and a download
    // requested. Returns the download's result (false also when it is left to the
    // reconnection). Before the profile is written the configuration check runs on what is
    // now stored; its result (CheckNote) goes to *checkNote when given. An error does not stop
    // Apply: it stops the next arm.
    static bool Apply(ControllerInstance& instance, SystemConfigForm& system, AxisConfigForm& axis,
                      int currentMotor, const AxisPageFields* page,
                      const std::function<void()>& onMpgConflict, std::string* checkNote = nullptr);

    // The configuration check for the note line: "Check: no findings", or "Check: E errors, W
    // warnings: " and the first error (else the first warning) as a report line. The findings
    // are traced (a warning once).
    static std::string CheckNote(ControllerInstance& instance);

    // Cancel: the configured control inputs go back to the board with the next tick (undoing
    // a test motion's routing), and host motion waits 100 ms. Nothing is stored or written.
    static void Cancel(ControllerInstance& instance);

    // The window closes: a running motor disables the host; host motion is released.
    static void Close(ControllerInstance& instance);

    // "Save Config": motor m's page into the record and the profile; nothing is sent.
    static void SaveMotor(ControllerInstance& instance, AxisConfigForm& axis, int motor,
                          const AxisPageFields& page);
    // "Update OSTREL": as "Save Config", then a download. False (nothing changed) when the
    // board is offline: the window says "OSTREL not online".
    static bool UpdateController(ControllerInstance& instance, AxisConfigForm& axis, int motor,
                                 const AxisPageFields& page);

    // "ENABLE": asks the host to enable the machine when the drives are disarmed, else to
    // disable it. The button follows the board's report, not the click.
    static void ToggleEnable(ControllerInstance& instance);
    // "Home": homes the loaded motor's axis (blocks while the motion buffer drains).
    static bool Home(ControllerInstance& instance, int motor);
};

}  // namespace configforms
