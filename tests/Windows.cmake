# The tests the Windows build runs under Wine: the folders it enters and, in them, the test
# programs it builds. README.md ("The Windows DLL") names what is left out and why:
# - programs that run the host program or another program as a child process and read it;
# - the Linux platform's own tests (their Windows counterparts are in platform/windows);
# - the windows that need a display;
# - the suites that talk to a simulated board through real loopback sockets inside one Wine
#   process: Wine binds a UDP socket to every address, so a board's answer seems to come from
#   127.0.0.1 and the link, rightly, drops it (Windows and Linux send from the bound address).
set(OSTREL_WINDOWS_TEST_FOLDERS support platform strformat config link runtime cycles host sim ui)
set(OSTREL_WINDOWS_TESTS
  test_platform_thread test_platform_clock test_platform_udp test_platform_adapters
  test_platform_windows_timer test_platform_windows_process test_platform_windows_console
  test_platform_windows_locale
  test_strformat_format test_strformat_cstring test_strformat_stringutils
  test_config_values test_config_reactions test_config_profile test_config_registers
  test_config_io
  test_link_discovery
  test_runtime_status test_runtime_io test_runtime_stream test_runtime_guihooks
  test_runtime_linkhealth
  test_cycles_homing test_cycles_sequence test_cycles_spindle test_cycles_rigidtap
  test_cycles_probe test_cycles_torch
  test_host_core test_host_path_planner test_host_profile
  test_sim_packets test_sim_motion test_sim_machine test_sim_execution test_sim_servo
  test_ui_configforms)

# Cases whose expectations are the C locale of the Linux C library, which Windows does not
# have (its nearest, the invariant locale, groups thousands and has a currency sign).
set(OSTREL_WINDOWS_TEST_FILTER_test_strformat_format
  "-FormatString.TimesUseTheLocaleForms:FormatString.LocaleSpecifiersInTheCLocale:FormatString.ThreadsFormatWhileTheLocaleIsSwitched")
set(OSTREL_WINDOWS_TEST_FILTER_test_strformat_stringutils "-GetLocaleNumberFormat.ReadsTheCLocale")
# The profile's "no rewrite" case tells files apart by inode, which the Windows C library's
# stat does not have (it is always 0).
set(OSTREL_WINDOWS_TEST_FILTER_test_host_profile "-Profile.UnchangedValuesDoNotRewriteTheFile")
