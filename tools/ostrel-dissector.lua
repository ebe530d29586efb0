-- Wireshark / tshark dissector for the OSTREL board protocol (UDP ports 62083, 62095, 62097).
--
--   tshark -X lua_script:tools/ostrel-dissector.lua -r capture.pcap
--   Wireshark: copy this file into the personal Lua plugins folder (Help > About > Folders),
--   or start it with -X lua_script:PATH.
--
-- Every datagram shows its command by name (ostrel.name), the header (magic, command word,
-- reply flag and status), the session id wherever a packet carries one (ostrel.session), and
-- every field of its layout by name (ostrel.<command>.<field>, lists repeated per element).
-- Motion blocks (in OUTPUT_UPDATE and MOTION_DATA) are decoded group by group and vector by
-- vector: each group's change mask and move id, each vector's carried values, and its full
-- number and positions (values it repeats come from the vector before it, in an earlier block
-- too). Datagrams shorter than their layout, with a length the catalogue does not give, or
-- whose motion block does not add up are marked with expert infos (ostrel.malformed); the
-- dissector never reads past the end of a datagram and never raises a Lua error: a problem
-- inside it is shown as an expert info on the packet instead.

local ostrel = Proto("ostrel", "OSTREL board protocol")

local COMMAND_PORT, DISCOVERY_PORT, MACRO_PORT = 62083, 62095, 62097
local ACK, REFUSE = 0x40000000, 0x60000000

-- The catalogue: code -> name, and for requests the datagram length (motion packets: base).
local names = {
    [0x8001] = "DISCOVER", [0xD0D7] = "START_SESSION", [0xD014] = "ARM_DRIVES",
    [0xD0B4] = "ABORT_SEQUENCES", [0xA098] = "DOWNLOAD_SYSTEM_CONFIG",
    [0xD0DC] = "DOWNLOAD_SPINDLE_CONFIG", [0xD02A] = "DOWNLOAD_PID_CONFIG",
    [0xD027] = "DOWNLOAD_AXIS_CONFIG", [0xA09B] = "SYNC_SLAVE_POSITION",
    [0xA035] = "OUTPUT_UPDATE", [0xD03D] = "MOTION_DATA", [0xD212] = "SET_SYNC_OUTPUTS",
    [0xD0AA] = "START_HOMING", [0xA082] = "RESET_ENCODER", [0xD1F4] = "START_PROBE",
    [0xD208] = "END_PROBE", [0xD21C] = "START_RIGID_TAP", [0xD032] = "MOVE_MOTOR_VELOCITY",
    [0xD096] = "STOP_MOTOR_MOTION", [0xD0E6] = "THREADING_SYNC", [0xD226] = "THC_CONTROL",
    [0xD0BE] = "MOTOR_GRAPH_STREAM", [0x605A] = "RESTART_DEVICE_MACRO",
    [0x40008001] = "DISCOVER_REPLY", [0x4000D05F] = "STATUS_REPORT",
    [0x4000D0BE] = "MOTOR_GRAPH_SAMPLES", [0xA042] = "BOARD_MESSAGE", [0xD05A] = "FORCE_SYNC",
    [0xD050] = "IGNORED_BOARD_CODE", [0xD1FE] = "PROBE_TRIGGERED",
}
for m = 0, 7 do names[0xA078 + m] = "RESET_MOTOR_POSITION" end

local request_length = {
    [0x8001] = 12, [0xD0D7] = 32, [0xD014] = 20, [0xD0B4] = 32, [0xA098] = 188, [0xD0DC] = 32,
    [0xD02A] = 92, [0xD027] = 92, [0xA09B] = 32, [0xA035] = 156, [0xD03D] = 16, [0xD212] = 32,
    [0xD0AA] = 32, [0xA082] = 12, [0xD1F4] = 32, [0xD208] = 12, [0xD21C] = 80, [0xD032] = 28,
    [0xD096] = 32, [0xD0E6] = 32, [0xD226] = 80, [0xD0BE] = 32, [0x605A] = 12,
}
for m = 0, 7 do request_length[0xA078 + m] = 12 end

-- Layouts: { offset, type, field name, count (default 1), stride (default the type's width) }.
-- Types: u8 u16 u32 i16 i32 f32 x16 x32 (hexadecimal) ipv4 text(length at +8).
local motor_record = {
    { 0, "i32", "control_input_source" }, { 4, "i32", "control_input_index" },
    { 8, "f32", "control_input_gain" }, { 12, "i32", "pid_feedback_source" },
    { 16, "i32", "pid_feedback_index" }, { 20, "f32", "fixed_one" },
    { 24, "i32", "control_output_source" }, { 28, "i32", "control_output_index" },
    { 32, "x16", "fixed_ffff" }, { 34, "x16", "input_signal_129" },
    { 36, "x16", "input_signal_97" }, { 38, "x16", "input_signal_65" },
    { 40, "i32", "backlash_count" }, { 44, "i32", "backlash_speed" },
    { 48, "f32", "counts_per_unit" }, { 52, "f32", "acceleration_per_count" },
    { 56, "f32", "acceleration_millionths" }, { 60, "f32", "velocity_per_count" },
    { 64, "i32", "host_motor_value_a" }, { 68, "i32", "host_motor_value_b" },
    { 72, "u16", "host_motor_flag" }, { 74, "u16", "reserved" },
    { 76, "i32", "max_following_error" },
}
local pid_record = {
    { 0, "i32", "p_gain" }, { 4, "i32", "i_gain" }, { 8, "i32", "d_gain" },
    { 12, "i32", "deadband" }, { 16, "i32", "max_error_i" }, { 20, "i32", "offset" },
    { 24, "i32", "vel_ff_gain" }, { 28, "i32", "low_pass_filter" },
    { 72, "i32", "max_following_error" },
}
local function shifted(record, by)
    local out = {}
    for i, f in ipairs(record) do out[i] = { f[1] + by, f[2], f[3], f[4], f[5] } end
    return out
end
local function join(a, b)
    local out = {}
    for _, f in ipairs(a) do out[#out + 1] = f end
    for _, f in ipairs(b) do out[#out + 1] = f end
    return out
end

local layouts = {
    DISCOVER = { { 8, "u32", "unused" } },
    START_SESSION = { { 8, "x32", "session_id" }, { 12, "u32", "tick_period_ms" },
        { 16, "x32", "start_code" } },
    ARM_DRIVES = { { 8, "u16", "arm_flag" }, { 10, "u16", "arm_marker" },
        { 12, "x32", "session_id" }, { 16, "x16", "output_enable_mask" } },
    ABORT_SEQUENCES = { { 8, "x32", "mask" } },
    DOWNLOAD_SYSTEM_CONFIG = { { 8, "i32", "encoder_polarity", 16 },
        { 72, "u16", "sensor_debounce" }, { 74, "x16", "input_signal_164" },
        { 76, "u16", "step_gen_pulse_width", 8 }, { 92, "u16", "encoder_debounce", 16 },
        { 124, "f32", "analog_spindle_scale" }, { 172, "x16", "spindle_word" },
        { 176, "x16", "input_signal_1142" }, { 178, "x16", "input_signal_1143" },
        { 186, "u16", "dac_watchdog_time_limit" } },
    DOWNLOAD_SPINDLE_CONFIG = { { 8, "i32", "rpm_sync_source" }, { 12, "i32", "rpm_sync_index" },
        { 16, "i32", "threading_count_per_rev" }, { 20, "i32", "threading_rpm_sampling" } },
    DOWNLOAD_PID_CONFIG = join({ { 8, "u16", "channel" } }, shifted(pid_record, 12)),
    DOWNLOAD_AXIS_CONFIG = join({ { 8, "u16", "motor" } }, shifted(motor_record, 12)),
    SYNC_SLAVE_POSITION = { { 8, "u32", "slave_motor" }, { 12, "f32", "position" } },
    OUTPUT_UPDATE = { { 8, "x32", "outputs" }, { 12, "f32", "float_values", 10 },
        { 52, "u8", "float_registers", 10 }, { 64, "x32", "led_word" },
        { 68, "f32", "spindle_analog" }, { 72, "x32", "control_word" },
        { 76, "u16", "control_input_source", 8 }, { 92, "u16", "control_input_index", 8 },
        { 108, "f32", "control_input_gain", 8 } },
    MOTION_DATA = {},
    SET_SYNC_OUTPUTS = { { 8, "u32", "vector_number" }, { 12, "x32", "changed_mask" },
        { 16, "x32", "values" } },
    START_HOMING = { { 8, "f32", "home_offset" }, { 12, "f32", "velocity" },
        { 16, "f32", "acceleration" }, { 20, "x32", "flags" }, { 24, "u8", "motor" } },
    RESET_MOTOR_POSITION = { { 8, "i32", "zero" } },
    RESET_ENCODER = { { 8, "i32", "encoder" } },
    START_PROBE = { { 8, "x32", "probe_input" }, { 12, "u32", "one" } },
    END_PROBE = { { 8, "u32", "zero" } },
    START_RIGID_TAP = { { 8, "x32", "slave_mask" }, { 12, "i32", "retract_delay" },
        { 16, "i32", "feed_forward_samples" }, { 24, "f32", "depth" },
        { 28, "f32", "start_position" }, { 32, "f32", "pitch" }, { 36, "f32", "decel_fraction" },
        { 40, "f32", "drift_fraction" }, { 44, "f32", "cut_rpm" }, { 48, "f32", "retract_rpm" },
        { 52, "f32", "min_tap_rpm" }, { 56, "f32", "max_rpm" }, { 60, "f32", "feed_forward" },
        { 72, "u8", "z_motor" }, { 73, "u8", "spindle_motor" }, { 74, "u8", "spindle_direction" },
        { 75, "u8", "wait_index_pulse" } },
    MOVE_MOTOR_VELOCITY = { { 8, "u16", "mode" }, { 10, "u16", "motor" }, { 12, "f32", "target" },
        { 16, "f32", "acceleration" }, { 20, "f32", "velocity" }, { 24, "u32", "tag" } },
    STOP_MOTOR_MOTION = { { 8, "u32", "motor" } },
    THREADING_SYNC = { { 8, "u32", "enable" }, { 12, "f32", "target_rpm" },
        { 16, "f32", "zero_value" } },
    THC_CONTROL = { { 8, "x32", "xy_mask" }, { 12, "i32", "input_signal_166" },
        { 16, "i32", "input_signal_167" }, { 20, "i32", "input_signal_165" },
        { 24, "i32", "probe_input" }, { 28, "i32", "pierce_delay" },
        { 32, "i32", "control_delay" }, { 40, "f32", "probe_limit" },
        { 44, "f32", "max_height_correction" }, { 48, "f32", "min_height_correction" },
        { 52, "f32", "ignition_height" }, { 56, "f32", "pierce_height" },
        { 60, "f32", "anti_dive" }, { 72, "u8", "enable" }, { 73, "u8", "z_motor" } },
    MOTOR_GRAPH_STREAM = { { 8, "i32", "enable" }, { 12, "i32", "motor" } },
    RESTART_DEVICE_MACRO = { { 8, "u32", "unused" } },
    DISCOVER_REPLY = { { 8, "ipv4", "address" }, { 12, "u16", "firmware" },
        { 14, "x16", "board_id" }, { 16, "x32", "serial" }, { 22, "x16", "fpga" } },
    STATUS_REPORT = { { 8, "u16", "armed" }, { 12, "u32", "executed_vector", 8 },
        { 44, "i32", "command_position", 8 }, { 76, "i32", "position", 8 },
        { 108, "i16", "analog_input", 8, 4 }, { 152, "i32", "encoder", 16 },
        { 216, "i32", "following_error", 8 }, { 248, "i32", "step_generator", 8 },
        { 292, "x32", "inputs_low" }, { 296, "x32", "inputs_high" }, { 300, "x32", "outputs" },
        { 304, "f32", "spindle_speed" }, { 308, "x32", "session_id" },
        { 312, "u32", "vector_level" }, { 316, "u32", "buffer_fill" },
        { 320, "u32", "buffer_capacity" }, { 324, "x32", "status_word" },
        { 328, "x32", "fault_word" }, { 332, "u32", "move_id" }, { 336, "x16", "homing_word" },
        { 340, "u32", "time_stamp_a" }, { 344, "u32", "time_stamp_b" },
        { 348, "f32", "float_values", 10 }, { 388, "u8", "float_registers", 10 },
        { 400, "x32", "led_word" } },
    MOTOR_GRAPH_SAMPLES = { { 12, "f32", "commanded_position", 45 },
        { 192, "i32", "actual_position", 45 }, { 372, "i16", "step_generator", 45 } },
    BOARD_MESSAGE = { { 8, "u16", "length" }, { 10, "text", "text" } },
    FORCE_SYNC = { { 8, "u32", "unused" } },
    IGNORED_BOARD_CODE = { { 8, "u32", "unused" } },
    PROBE_TRIGGERED = { { 8, "i32", "position", 8 } },
}
-- The layouts' own lengths for board packets (requests use request_length).
local board_length = {
    DISCOVER_REPLY = 32, STATUS_REPORT = 404, MOTOR_GRAPH_SAMPLES = 462, BOARD_MESSAGE = 10,
    FORCE_SYNC = 12, IGNORED_BOARD_CODE = 12, PROBE_TRIGGERED = 40,
}

local width = { u8 = 1, u16 = 2, u32 = 4, i16 = 2, i32 = 4, f32 = 4, x16 = 2, x32 = 4, ipv4 = 4 }

-- ---- Fields ---------------------------------------------------------------------------------

local f = ostrel.fields
local pf = {
    magic = ProtoField.uint32("ostrel.magic", "Magic", base.HEX),
    command = ProtoField.uint32("ostrel.command", "Command word", base.HEX),
    name = ProtoField.string("ostrel.name", "Command"),
    direction = ProtoField.string("ostrel.direction", "Direction"),
    reply = ProtoField.string("ostrel.reply", "Answer"),
    status = ProtoField.uint32("ostrel.status", "Status"),
    session = ProtoField.uint32("ostrel.session", "Session id", base.HEX),
    motion_sequence = ProtoField.uint16("ostrel.motion.sequence", "Motion packet sequence"),
    motion_vectors = ProtoField.uint16("ostrel.motion.vectors", "Vectors in the block"),
    motion_words = ProtoField.uint32("ostrel.motion.words", "Data words"),
    host_variable = ProtoField.float("ostrel.motion.host_variable", "Host variable 2134"),
    change_mask = ProtoField.uint32("ostrel.motion.change_mask", "Change mask", base.HEX),
    move_id = ProtoField.uint32("ostrel.motion.move_id", "Move id"),
    vector_number = ProtoField.uint32("ostrel.motion.vector_number", "Vector number"),
    vector_position = ProtoField.int32("ostrel.motion.position", "Position (1/8 count)"),
    carried = ProtoField.uint16("ostrel.motion.carried", "Values carried", base.HEX),
    carried_value = ProtoField.int32("ostrel.motion.value", "Carried value"),
}
local field_of = {}  -- "COMMAND.name" -> ProtoField
local function lower(name) return name:lower() end
for command, layout in pairs(layouts) do
    for _, d in ipairs(layout) do
        local abbrev = "ostrel." .. lower(command) .. "." .. d[3]
        local label = d[3]:gsub("_", " ")
        local t = d[2]
        local field
        if t == "u8" then field = ProtoField.uint8(abbrev, label)
        elseif t == "u16" then field = ProtoField.uint16(abbrev, label)
        elseif t == "u32" then field = ProtoField.uint32(abbrev, label)
        elseif t == "i16" then field = ProtoField.int16(abbrev, label)
        elseif t == "i32" then field = ProtoField.int32(abbrev, label)
        elseif t == "f32" then field = ProtoField.float(abbrev, label)
        elseif t == "x16" then field = ProtoField.uint16(abbrev, label, base.HEX)
        elseif t == "x32" then field = ProtoField.uint32(abbrev, label, base.HEX)
        elseif t == "ipv4" then field = ProtoField.ipv4(abbrev, label)
        else field = ProtoField.string(abbrev, label) end
        field_of[command .. "." .. d[3]] = field
        pf[abbrev] = field
    end
end
local list = {}
for _, field in pairs(pf) do list[#list + 1] = field end
ostrel.fields = list

local e_malformed = ProtoExpert.new("ostrel.malformed", "Malformed OSTREL datagram",
    expert.group.MALFORMED, expert.severity.ERROR)
local e_irregular = ProtoExpert.new("ostrel.irregular", "Irregular OSTREL datagram",
    expert.group.PROTOCOL, expert.severity.WARN)
local e_refused = ProtoExpert.new("ostrel.refused", "Refused by the board",
    expert.group.RESPONSE_CODE, expert.severity.NOTE)
ostrel.experts = { e_malformed, e_irregular, e_refused }

-- ---- Motion blocks --------------------------------------------------------------------------

-- The last vector of each board's stream on the first pass, and per frame the vectors before
-- its block (later passes, as Wireshark's GUI makes them, read those back).
local last_vector = {}
local before_frame = {}

local function copy(v) return { v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9] } end

local function dissect_motion(tvb, offset, tree, pinfo, board, opens_tick)
    local length = tvb:len() - offset
    local block = tree:add(ostrel, tvb(offset, math.min(length, 16)), "Motion block")
    if length < 16 then
        block:add_proto_expert_info(e_malformed, "motion block shorter than its 16-byte header")
        return
    end
    local word = function(o) return tvb(offset + o, 4):le_uint() end
    local seq_count = word(8)
    local count = bit.band(seq_count, 0xFFFF)
    local words = word(12)
    block:add_le(pf.motion_sequence, tvb(offset + 10, 2))
    block:add_le(pf.motion_vectors, tvb(offset + 8, 2))
    block:add_le(pf.motion_words, tvb(offset + 12, 4))
    if count == 0 then
        if words ~= 0 then
            block:add_proto_expert_info(e_malformed, "no vectors but " .. words .. " data words")
        end
        return
    end
    local available = math.floor((length - 16) / 4)
    if words > available then
        block:add_proto_expert_info(e_malformed, "claims " .. words .. " data words, datagram holds "
            .. available)
        return
    end
    local data = offset + 16
    local cursor = 0
    local function next_word()
        if cursor >= words then return nil end
        local at = data + 4 * cursor
        cursor = cursor + 1
        return at
    end
    local at = next_word()
    if not at then
        block:add_proto_expert_info(e_malformed, "vectors but no host variable word")
        return
    end
    block:add_le(pf.host_variable, tvb(at, 4))

    local key = tostring(board)
    local previous
    if pinfo.visited then
        previous = before_frame[pinfo.number]
    else
        previous = last_vector[key]
        before_frame[pinfo.number] = previous and copy(previous) or false
    end
    local last = previous and copy(previous) or nil

    local mask, group, group_range
    for v = 0, count - 1 do
        local g = v % 3
        if g == 0 then
            local mask_at, id_at = next_word(), next_word()
            if not mask_at or not id_at then
                block:add_proto_expert_info(e_malformed, "data ends inside the group of vector " .. v)
                return
            end
            mask = tvb(mask_at, 4):le_uint()
            group_range = tvb(mask_at, 4)
            group = block:add(ostrel, tvb(mask_at, 4), "Group of vectors " .. v .. "..")
            group:add_le(pf.change_mask, tvb(mask_at, 4))
            group:add_le(pf.move_id, tvb(id_at, 4))
        end
        local vector = group:add(ostrel, group_range, "Vector")
        local values, carried = {}, 0
        for i = 0, 8 do
            local sent = bit.band(mask, bit.lshift(1, 9 * g + i)) == 0
            if sent then
                local value_at = next_word()
                if not value_at then
                    vector:add_proto_expert_info(e_malformed, "data ends inside vector " .. v)
                    return
                end
                carried = bit.bor(carried, bit.lshift(1, i))
                values[i + 1] = i < 8 and tvb(value_at, 4):le_int() or tvb(value_at, 4):le_uint()
                vector:add_le(pf.carried_value, tvb(value_at, 4))
            else
                if not last or (opens_tick and v == 0) then
                    vector:add_proto_expert_info(e_irregular,
                        "value " .. i .. " repeats a vector that is not there")
                end
                values[i + 1] = last and last[i + 1] or 0
            end
        end
        vector:add(pf.carried, carried):set_generated()
        vector:add(pf.vector_number, values[9]):set_generated()
        for i = 1, 8 do vector:add(pf.vector_position, values[i]):set_generated() end
        vector:set_text("Vector " .. values[9] .. " [" .. table.concat(values, " ", 1, 8) .. "]")
        last = values
    end
    if cursor ~= words then
        block:add_proto_expert_info(e_malformed, "decodes to " .. cursor .. " data words but claims "
            .. words)
        return
    end
    if not pinfo.visited then last_vector[key] = copy(last) end
end

-- ---- Layout fields --------------------------------------------------------------------------

local function add_layout(tvb, tree, command)
    local layout = layouts[command]
    if not layout then return end
    local length = tvb:len()
    for _, d in ipairs(layout) do
        local offset, t, name = d[1], d[2], d[3]
        local count, stride = d[4] or 1, d[5] or width[t]
        local field = field_of[command .. "." .. name]
        if t == "text" then
            if length >= 10 then
                local n = tvb(8, 2):le_uint()
                local shown = math.min(n, length - 10)
                if shown > 0 then tree:add(field, tvb(10, shown)) end
            end
        else
            for i = 0, count - 1 do
                local at = offset + i * stride
                if at + width[t] > length then break end
                if t == "ipv4" then
                    tree:add(field, tvb(at, 4))
                else
                    tree:add_le(field, tvb(at, width[t]))
                end
            end
        end
        if name == "session_id" and offset + 4 <= length then
            tree:add_le(pf.session, tvb(offset, 4))
        end
    end
end

-- ---- The datagram ---------------------------------------------------------------------------

local function dissect(tvb, pinfo, tree)
    local length = tvb:len()
    pinfo.cols.protocol = "OSTREL"
    local root = tree:add(ostrel, tvb(), "OSTREL board protocol")
    if length < 8 then
        root:add(pf.name, "short"):set_generated()
        root:add_proto_expert_info(e_malformed, "datagram of " .. length .. " bytes, too short for a header")
        pinfo.cols.info = "OSTREL short datagram (" .. length .. " bytes)"
        return
    end
    root:add_le(pf.magic, tvb(0, 4))
    root:add_le(pf.command, tvb(4, 4))
    local code = tvb(4, 4):le_uint()
    local to_board = pinfo.dst_port == COMMAND_PORT or pinfo.dst_port == DISCOVERY_PORT or
        pinfo.dst_port == MACRO_PORT
    if pinfo.src_port == COMMAND_PORT and pinfo.dst_port == COMMAND_PORT then
        to_board = request_length[code] ~= nil  -- the graph link: only requests go to a board
    end
    root:add(pf.direction, to_board and "to board" or "from board"):set_generated()

    -- Answers to requests: the request's code with a flag.
    local flags = bit.band(code, 0x60000000)
    local request = bit.band(code, 0x9FFFFFFF)
    local name = names[code]
    if not to_board and (flags == ACK or flags == REFUSE) and request_length[request] and
        code ~= 0x40008001 and not (name and code == 0x4000D0BE) then
        local answer = flags == ACK and "accepted" or "refused"
        name = names[request]
        root:add(pf.name, name):set_generated()
        root:add(pf.reply, answer):set_generated()
        if length < 12 then
            root:add_proto_expert_info(e_malformed, "answer of " .. length .. " bytes, needs 12")
            pinfo.cols.info = name .. " " .. answer .. " (short)"
            return
        end
        root:add_le(pf.status, tvb(8, 4))
        local status = tvb(8, 4):le_uint()
        if flags == REFUSE then root:add_proto_expert_info(e_refused, "status " .. status) end
        pinfo.cols.info = name .. " " .. answer .. " status=" .. status
        return
    end

    if not name then
        root:add(pf.name, string.format("unknown 0x%X", code)):set_generated()
        root:add_proto_expert_info(e_malformed, string.format("code 0x%X is not in the catalogue", code))
        pinfo.cols.info = string.format("OSTREL unknown code 0x%X", code)
        return
    end
    root:add(pf.name, name):set_generated()
    root:set_text("OSTREL " .. name)
    local info = name

    -- The length the catalogue gives.
    local needed
    if to_board then
        needed = request_length[code]
        if code == 0xA035 or code == 0xD03D then
            local count_at = code == 0xA035 and 152 or 12
            if length >= count_at + 4 then needed = needed + 4 * tvb(count_at, 4):le_uint() end
        end
        if needed and length ~= needed then
            root:add_proto_expert_info(e_malformed, "length " .. length .. ", the catalogue gives " .. needed)
        end
    else
        needed = board_length[name]
        if needed and length < needed then
            root:add_proto_expert_info(e_malformed, "length " .. length .. ", the layout needs " .. needed)
        end
    end

    add_layout(tvb, root, name)
    if name == "RESET_MOTOR_POSITION" then info = info .. " motor=" .. (code - 0xA078) end
    if name == "OUTPUT_UPDATE" then
        dissect_motion(tvb, 140, root, pinfo, pinfo.dst, true)
    elseif name == "MOTION_DATA" then
        dissect_motion(tvb, 0, root, pinfo, pinfo.dst, false)
    end
    if (name == "START_SESSION" or name == "ARM_DRIVES") and length >= 16 then
        info = info .. string.format(" session=0x%X", tvb(name == "ARM_DRIVES" and 12 or 8, 4):le_uint())
    end
    pinfo.cols.info = info
end

function ostrel.dissector(tvb, pinfo, tree)
    local ok, problem = pcall(dissect, tvb, pinfo, tree)
    if not ok then
        -- Never a Lua error: the packet carries the reason instead.
        tree:add_proto_expert_info(e_malformed, "dissector problem: " .. tostring(problem))
    end
    return tvb:len()
end

local udp = DissectorTable.get("udp.port")
udp:add(COMMAND_PORT, ostrel)
udp:add(DISCOVERY_PORT, ostrel)
udp:add(MACRO_PORT, ostrel)
