-- Drives Ardour's headless Lua tool for ardour_test.py, on the Dummy backend.
--   create DIR NAME FRAMES
--     A new session at 48 kHz with the tracks "mono" and "stereo", each
--     holding one region of FRAMES frames at the start, fades off. The tool
--     cannot import a file: each region is the bounce of its empty track, and
--     the caller puts its own samples into the region's files afterwards.
--     Prints "SOURCE track channel path" for each of those files.
--   render DIR NAME FRAMES TAG [LEVEL [NEXT]]
--     Loads the session, puts the VST3 plugin on each track that has none
--     ("LEVEL track dB" is its level as loaded), sets LEVEL if given, bounces
--     each track with its processing ("RENDER track channel path"); with NEXT,
--     sets that level and saves the session.
-- Any failure raises an error, which makes the tool exit non-zero.

local mode, dir, name, frames = arg[1], arg[2], arg[3], tonumber(arg[4])
local TRACKS = { { "mono", 1 }, { "stereo", 2 } }
local PLUGIN = "q7 Audio Decoder"
local LEVEL_PARAMETER = 0

local function say(...)
  print(table.concat({ ... }, " "))
  io.stdout:flush()
end

local function files_of(track_name, region, tag)
  local audio = region:to_audioregion()
  for c = 0, audio:n_channels() - 1 do
    say(tag, track_name, c, audio:source(c):to_filesource():path())
  end
end

assert(AudioEngine:set_backend("None (Dummy)", "", "") ~= nil, "no Dummy backend")

if mode == "create" then
  local session = assert(create_session(dir, name, 48000), "cannot create the session")
  for _, t in ipairs(TRACKS) do
    local list = session:new_audio_track(t[2], 2, nil, 1, t[1], ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, false)
    assert(list:size() == 1, "cannot add track " .. t[1])
    local track = list:front()
    local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, t[1])
    assert(not region:isnil(), "cannot bounce track " .. t[1])
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    for r in track:playlist():region_list():iter() do
      local audio = r:to_audioregion()
      audio:set_fade_in_active(false)
      audio:set_fade_out_active(false)
    end
    files_of(t[1], region, "SOURCE")
  end
  assert(session:save_state("", false, false, false, false, false) == 0, "cannot save")
elseif mode == "render" then
  local tag, level, next_level = arg[5], tonumber(arg[6]), tonumber(arg[7])
  local session = assert(load_session(dir, name), "cannot load the session")
  assert(session:nominal_sample_rate() == 48000, "session rate " .. session:nominal_sample_rate())
  for _, t in ipairs(TRACKS) do
    local track = session:route_by_name(t[1]):to_track()
    local plugin = track:nth_plugin(0)
    if plugin:isnil() then
      plugin = ARDOUR.LuaAPI.new_plugin(session, PLUGIN, ARDOUR.PluginType.VST3, "")
      assert(not plugin:isnil(), "the VST3 plugin is not known to this host")
      assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot insert the plugin")
    end
    say("LEVEL", t[1], string.format("%.6f", ARDOUR.LuaAPI.get_processor_param(plugin, LEVEL_PARAMETER)))
    say("LATENCY", t[1], plugin:to_insert():signal_latency())
    if level then
      assert(ARDOUR.LuaAPI.set_processor_param(plugin, LEVEL_PARAMETER, level), "cannot set the level")
    end
    local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false,
                                      tag .. "-" .. t[1])
    assert(not region:isnil(), "cannot bounce track " .. t[1])
    files_of(t[1], region, "RENDER")
    if next_level then
      assert(ARDOUR.LuaAPI.set_processor_param(plugin, LEVEL_PARAMETER, next_level), "cannot set the level")
    end
  end
  if next_level then
    -- The plugin's own state takes a new level with its next block, as any
    -- VST3 component does: let the engine run a few before saving.
    assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine does not run")
    assert(session:save_state("", false, false, false, false, false) == 0, "cannot save")
  end
else
  error("usage: ardour_session.lua create|render DIR NAME FRAMES [TAG [LEVEL [NEXT]]]")
end
close_session()
