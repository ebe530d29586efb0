# The tests the Windows build runs under Wine: the folders it enters and, in them, the test
# programs it builds. Left out are the programs that run the host program or other programs
# as child processes, those whose expectations are the Linux platform's own (their Windows
# counterparts live in platform/windows), and the windows that need a display.
set(OSTREL_WINDOWS_TEST_FOLDERS support platform strformat config link runtime cycles host sim ui)
set(OSTREL_WINDOWS_TESTS
  test_platform_thread test_platform_clock test_platform_udp test_platform_adapters
  test_platform_windows_timer test_platform_windows_process test_platform_windows_console
  test_platform_windows_locale
  test_strformat_format test_strformat_cstring test_strformat_stringutils
  test_config_values test_config_reactions test_config_profile test_config_registers
  test_config_io
  test_link_device test_link_commands test_link_discovery test_link_connect
  test_runtime_status test_runtime_io test_runtime_stream test_runtime_cycle
  test_runtime_stream_live test_runtime_guihooks test_runtime_io_live test_runtime_linkhealth
  test_cycles_homing test_cycles_sequence test_cycles_spindle test_cycles_rigidtap
  test_cycles_homing_live test_cycles_spindle_live test_cycles_probe test_cycles_torch
  test_cycles_probe_live test_cycles_torch_spindle_live
  test_host_core test_host_path_planner test_host_profile
  test_sim_packets test_sim_motion test_sim_machine test_sim_session test_sim_execution
  test_sim_servo
  test_ui_configforms)
