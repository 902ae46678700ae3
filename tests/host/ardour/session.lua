-- The Ardour test's session work, headless, driven by a plan file.
--
-- ardour7-lua session.lua build <plan>
--   Builds a session and saves it: one MIDI track with the plug-in, one MIDI
--   region holding the planned notes, the planned parameter values, the
--   session range as planned. Writes every parameter value the session shows
--   and the VST 3 plug-ins Ardour offers.
-- ardour7-lua session.lua inspect <plan>
--   Opens the saved session and writes every parameter value it shows.
-- ardour7-lua session.lua preset <plan>
--   Builds a session with the plug-in alone, writes which of the planned
--   preset labels Ardour lists for it (label, tab, preset URI or "-"), loads
--   the preset to load and writes every parameter value the session shows.
--
-- Plan lines (whitespace separated):
--   session <directory> <name>        (for build the directory must not exist)
--   rate <hz>                         (build: the session's sample rate)
--   plugin <name...>                  (a plug-in of the format known to Ardour)
--   format vst3|lv2                   (the plug-in's format; vst3 when not given)
--   param <index> <value>             (plain value, as Ardour shows it)
--   note <key> <start> <end> <velocity>   (start and end in samples)
--   length <samples>                  (the session range, from 0)
--   dump <file>                       (where the parameter values go)
--   plugins <file>                    (build: the plug-ins of the format Ardour knows)
--   find <label...>                   (preset: a preset label to look up)
--   load <label...>                   (preset: the preset to load)
--   found <file>                      (preset: where the look-ups go)

local function read_plan(path)
  local plan = { params = {}, notes = {}, format = "vst3" }
  for line in io.lines(path) do
    local word, rest = line:match("^(%S+)%s*(.*)$")
    if word == "session" then
      plan.dir, plan.name = rest:match("^(%S+)%s+(%S+)$")
    elseif word == "plugin" then
      plan.plugin = rest
    elseif word == "format" then
      plan.format = rest
    elseif word == "param" then
      local i, v = rest:match("^(%S+)%s+(%S+)$")
      plan.params[#plan.params + 1] = { index = tonumber(i), value = tonumber(v) }
    elseif word == "note" then
      local k, s, e, v = rest:match("^(%S+)%s+(%S+)%s+(%S+)%s+(%S+)$")
      plan.notes[#plan.notes + 1] = { key = tonumber(k), start = tonumber(s), stop = tonumber(e), velocity = tonumber(v) }
    elseif word == "rate" then
      plan.rate = tonumber(rest)
    elseif word == "length" then
      plan.length = tonumber(rest)
    elseif word == "dump" then
      plan.dump = rest
    elseif word == "plugins" then
      plan.plugins = rest
    elseif word == "find" then
      plan.find = plan.find or {}
      plan.find[#plan.find + 1] = rest
    elseif word == "load" then
      plan.load = rest
    elseif word == "found" then
      plan.found = rest
    end
  end
  return plan
end

-- One line per input control: its number among the input controls (the
-- index set_processor_param takes), value, lower, upper, default (%.9g each),
-- name. A VST 3 plug-in's parameters are all input controls; an LV2 plug-in
-- counts its other ports too.
local function dump_params(proc, path)
  local plugin = proc:to_insert():plugin(0)
  local out = assert(io.open(path, "w"))
  local n = 0
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
      local _, pd = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      local d = pd[2]
      local value = ARDOUR.LuaAPI.get_processor_param(proc, n)
      out:write(string.format("%d %.9g %.9g %.9g %.9g %s\n", n, value, d.lower, d.upper, d.normal,
                              plugin:parameter_label(i)))
      n = n + 1
    end
  end
  out:close()
end

local function plugin_type(format)
  if format == "lv2" then return ARDOUR.PluginType.LV2 end
  return ARDOUR.PluginType.VST3
end

-- The first plug-in insert, on any route, with this name.
local function find_plugin(name)
  for route in Session:get_routes():iter() do
    local i = 0
    while true do
      local proc = route:nth_plugin(i)
      if proc:isnil() then break end
      if proc:display_name() == name or proc:to_insert():plugin(0):name() == name then return proc end
      i = i + 1
    end
  end
  return nil
end

local mode, plan = arg[1], read_plan(arg[2])
AudioEngine:set_backend("None (Dummy)", "", "")

if mode == "inspect" then
  assert(load_session(plan.dir, plan.name), "cannot open the session")
  local proc = find_plugin(plan.plugin)
  assert(proc, "the session holds no " .. plan.plugin)
  dump_params(proc, plan.dump)
  close_session()
  return
end
assert(mode == "build" or mode == "preset", "mode is build, inspect or preset")

assert(create_session(plan.dir, plan.name, plan.rate), "cannot create the session")

-- A MIDI track with the plug-in as its instrument, as the editor's "Add
-- Track" dialog makes it. Its input stays unconnected (nothing but the
-- region plays into it); its output goes to the master bus.
local function new_synth_track()
  local info = ARDOUR.LuaAPI.new_plugin_info(plan.plugin, plugin_type(plan.format))
  assert(not info:isnil(), "plug-in not found: " .. plan.plugin)
  local tracks = Session:new_midi_track(
    ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
    true, info, nil, nil, 1, "Synth", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, false, false)
  assert(tracks:size() == 1, "no MIDI track")
  return tracks:front()
end

if mode == "preset" then
  local proc = new_synth_track():the_instrument()
  assert(not proc:isnil(), "the track has no " .. plan.plugin)
  local plugin = proc:to_insert():plugin(0)
  local found = assert(io.open(plan.found, "w"))
  for _, label in ipairs(plan.find or {}) do
    local record = plugin:preset_by_label(label)
    found:write(label, "\t", record and record.uri or "-", "\n")
  end
  found:close()
  local record = plugin:preset_by_label(plan.load)
  assert(record, "Ardour lists no preset " .. plan.load)
  assert(plugin:load_preset(record), "Ardour cannot load the preset " .. plan.load)
  assert(ARDOUR.LuaAPI.wait_for_process_callback(8, 5000), "the engine does not run")
  dump_params(proc, plan.dump)
  close_session()
  return
end

local known = assert(io.open(plan.plugins, "w"))
for info in ARDOUR.LuaAPI.list_plugins():iter() do
  if info.type == plugin_type(plan.format) then known:write(info.name, "\n") end
end
known:close()

local track = new_synth_track()
local proc = track:the_instrument()
assert(not proc:isnil() and proc:display_name() == plan.plugin, "the track has no " .. plan.plugin)

-- An empty region over the session range: bouncing a MIDI track that holds
-- no data yet gives a MIDI region with an empty source of our own.
local samples = plan.length
local region = track:bounce_range(0, samples, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(),
                                  false, "phrase", false)
assert(not region:isnil(), "cannot create the MIDI region")
local midi = region:to_midiregion()
assert(not midi:isnil(), "the region holds no MIDI")
-- Inserted as the editor inserts a region, so that the session range
-- follows it (the session updates its range only for such operations).
local playlist = track:playlist()
Session:begin_reversible_command("insert region")
playlist:to_stateful():clear_changes()
playlist:add_region(region, Temporal.timepos_t(0), 1, false)
Session:add_stateful_diff_command(playlist:to_statefuldestructible())
Session:commit_reversible_command(nil)

local model = midi:midi_source(0):model()
local command = model:new_note_diff_command("phrase")
for _, n in ipairs(plan.notes) do
  -- The region starts at 0, so its note times are the session's, in beats
  -- of the session's tempo map.
  local start = Temporal.timepos_t(n.start):beats()
  local stop = Temporal.timepos_t(n.stop):beats()
  command:add(ARDOUR.LuaAPI.new_noteptr(0, start, stop - start, n.key, n.velocity))
end
model:apply_command(Session, command)

for _, p in ipairs(plan.params) do
  assert(ARDOUR.LuaAPI.set_processor_param(proc, p.index, p.value), "cannot set parameter " .. p.index)
end
-- The plug-in's processor learns new values in its next process calls, and
-- only then does its state (which the session saves) hold them.
assert(ARDOUR.LuaAPI.wait_for_process_callback(8, 5000), "the engine does not run")

local range = Session:locations():session_range_location()
assert(range, "the session has no range")
range:set(Temporal.timepos_t(0), Temporal.timepos_t(samples))

dump_params(proc, plan.dump)
assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
close_session()
