#pragma once

#include <array>
#include <string_view>

// The native window's controls and commands by number, and the numbers by
// the names the window's description gives its controls, so that a test
// program outside the window can find a control by its name.

namespace q7::win32 {

enum TControlId : int {
  InputFileButton = 100,
  Label1,
  InputFileLabel,
  Label3,
  WavParamsLabel,
  OutPutFileButton,
  Label2,
  OutputFileLabel,
  OutputFormatBox,
  Label9,
  Label18,
  Label4,
  Label17,
  LetterLeft0,   // Label5..Label8
  LetterRight0 = LetterLeft0 + 4,   // Label19..Label22
  BandRange0 = LetterRight0 + 4,    // Label23..Label26
  Meter0 = BandRange0 + 4,          // ALProgressBarA1..D1, A2..D2
  PlayButton = Meter0 + 8,
  PositionSlider,
  PositionLabel,
  SourceDecoded,
  SourceRecorded,
  Label10,
  LevelField,
  LevelBar,
  RefLabel,
  MeasureButton,
  MeasureLabel,
  StartButton,
  RunProgress,
  ProgressLabel,
  DoneLabel,
  TimeLabel,
  WarningLabel,
  OverviewStrip,
  ClipLabel1,  // "clipped" beside each channel's heading
  ClipLabel2,
  ControlEnd,
};

enum TCommandId : int {
  CmdInputFile = 1000,
  CmdOutputFile,
  CmdExportOverview,
  CmdExit,
  CmdHelp,
  CmdHomepage,
  CmdAbout,
  CmdFocusLevel,
};

struct TNamedControl {
  std::string_view Name;
  int Id;
};

inline constexpr std::array<TNamedControl, 22> kNamedControls = {{
    {"InputFileButton", InputFileButton},
    {"InputFileLabel", InputFileLabel},
    {"WavParamsLabel", WavParamsLabel},
    {"OutPutFileButton", OutPutFileButton},
    {"OutputFileLabel", OutputFileLabel},
    {"OutputFormatBox", OutputFormatBox},
    {"PlayButton", PlayButton},
    {"PositionLabel", PositionLabel},
    {"LevelField", LevelField},
    {"LevelBar", LevelBar},
    {"RefLabel", RefLabel},
    {"MeasureButton", MeasureButton},
    {"MeasureLabel", MeasureLabel},
    {"StartButton", StartButton},
    {"ProgressLabel", ProgressLabel},
    {"DoneLabel", DoneLabel},
    {"TimeLabel", TimeLabel},
    {"WarningLabel", WarningLabel},
    {"ALProgressBarA1", Meter0},
    {"ALProgressBarA2", Meter0 + 4},
    {"ClipLabel1", ClipLabel1},
    {"ClipLabel2", ClipLabel2},
}};

}  // namespace q7::win32
