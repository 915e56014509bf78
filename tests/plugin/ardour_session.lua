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
--     each track with its processing ("RENDER track channel path") and
--     exports the session with that track alone feeding the master bus, as
--     32-bit float WAV without normalizing or dither ("EXPORT track 0 folder",
--     the one file in that folder); with NEXT, sets that level and saves.
-- Any failure raises an error, which makes the tool exit non-zero.

local mode, dir, name, frames = arg[1], arg[2], arg[3], tonumber(arg[4])
local TRACKS = { { "mono", 1 }, { "stereo", 2 } }
local PLUGIN = "q7 Audio Decoder"
local LEVEL_PARAMETER = 0
local FORMAT_ID = "0c5c3a52-54a6-4d1c-9f0e-6b1f7a2d9e41"
local PRESET_ID = "8e4b6f1d-2a37-4c58-b0d9-5f3e1c7a6b24"

-- Export settings in the user's configuration, where the tool looks for them.
local function write_export_preset()
  local folder = ARDOUR.LuaAPI.build_filename(ARDOUR.user_config_directory(-1), "export")
  os.execute("mkdir -p '" .. folder .. "'")
  local format = assert(io.open(ARDOUR.LuaAPI.build_filename(folder, "q7-float.format"), "w"))
  format:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="q7 float" id="]] .. FORMAT_ID .. [[" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
  </Processing>
</ExportFormatSpecification>
]])
  format:close()
  local preset = assert(io.open(ARDOUR.LuaAPI.build_filename(folder, "q7-float.preset"), "w"))
  preset:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. PRESET_ID .. [[" name="q7 float">
  <ExportFormat id="]] .. FORMAT_ID .. [["/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
]])
  preset:close()
end

-- The session's output with only this track feeding the master bus.
local function export_alone(session, track, frames, folder)
  local master = session:master_out():input()
  for _, t in ipairs(TRACKS) do
    local out = session:route_by_name(t[1]):output()
    for c = 0, out:n_ports():n_audio() - 1 do
      out:audio(c):disconnect_all()
      if t[1] == track:name() then
        assert(out:audio(c):connect(master:audio(c):name()) == 0, "cannot connect to the master bus")
      end
    end
  end
  os.execute("mkdir -p '" .. folder .. "'")
  -- The 7.3 tool raises the export object instead of returning it.
  local _, export = pcall(session.simple_export, session)
  assert(type(export) == "userdata", "no export: " .. tostring(export))
  export:set_folder(folder)
  export:set_range(0, frames)
  assert(export:set_preset(PRESET_ID), "the export preset is not found")
  assert(export:check_outputs(), "nothing to export")
  assert(export:run_export(), "the export failed")
end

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
  write_export_preset()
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
    local folder = ARDOUR.LuaAPI.build_filename(dir, "export", tag .. "-" .. t[1])
    export_alone(session, track, frames, folder)
    say("EXPORT", t[1], 0, folder)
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
