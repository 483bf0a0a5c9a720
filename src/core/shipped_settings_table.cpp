// The shipped settings table: every section and key of TessalHub.ini in file
// order, its default, the comment lines the template writes above it and, for
// [Hotkeys], its group. Everything else about the settings is derived from here.
#include "core/shipped_settings.h"

#include "core/site.h"

namespace tessal::core {

namespace {

// Rows are filled by position: key, value, comment, group, rule. The empty {} for the group is
// needed wherever a rule follows, since without it the rule would land in the group field. Theme
// stops at the group, so its rule stays the default one and the value is read as text. Adjacent
// literals join into one string, so a comma lost between a value and its comment would merge the
// two. AutoInstall takes choice() instead of ON_OFF because it has a third state, ask, and it
// lists the accepted switch words itself.
constexpr ShippedKey kGeneral[] = {
    {u"StartMinimized", u"off", u"Start in the tray (on) or with the main window open (off).", {}, ON_OFF},
    {u"StartWithWindows", u"off",
     u"Start Tessal Hub when you sign in to Windows. The Settings page writes this\n"
     u"and the Windows start-up entry together.",
     {}, ON_OFF},
    {u"ShowDashboardOnStart", u"on", u"Open the dashboard page when the main window first shows.", {}, ON_OFF},
    {u"Theme", u"dark", u"Colour theme; dark is the only theme that ships.", {}},
    {u"LegacyImportDone", u"off",
     u"Tessal Hub sets this to on once it has imported the settings of the older\n"
     u"Tessal Bridge and Tarvik tools. The Settings page can import them again.",
     {}, ON_OFF},
    {u"AutoInstall", u"ask",
     u"When this copy runs from outside its install folder:\n"
     u"ask: show the install dialog;\n"
     u"on: install it and hand over to the installed copy;\n"
     u"off: run it where it is.",
     {}, choice(u"ask|on|off|yes|no|true|false|1|0|always|never")},
};

// Row order and comment text belong together: the lines marked with -- are part of the first row
// of their block, so moving PsPrevField or WindowInfo moves the heading too. The shipped chords
// are all distinct, and they stay off the chords that Forward's comment reserves for the page.
// Rows give no rule, so chords are read as text. A changed default also matters to old files:
// hotkey_group_customized compares with the value here, so a file still holding the former chord
// then counts as customised.
constexpr ShippedKey kHotkeys[] = {
    {u"Forward", u"Backtick",
     u"One chord per function, for example Ctrl+Alt+K, F13 or Win+M.\n"
     u"The AutoHotkey form works too, so keys can be pasted over from older scripts:\n"
     u"^ is Ctrl, ! is Alt, + is Shift, # is Win (^!k, #Backtick, $^z).\n"
     u"Both notations of one chord are the same key; Settings shows the\n"
     u"Ctrl+Alt+K form.\n"
     u"Key names: A-Z, 0-9, F1-F24, Numpad0-Numpad9, Backtick, Space, Tab, Enter,\n"
     u"Escape, Backspace, Insert, Delete, Home, End, PageUp, PageDown, Up, Down, Left,\n"
     u"Right, CapsLock, ScrollLock, NumLock, Pause, PrintScreen, Apps, Minus, Equals,\n"
     u"Comma, Period, Slash, Backslash, Semicolon, Quote, LBracket, RBracket.\n"
     u"Modifiers may stand before or after the key, in any case; the prefixes\n"
     u"$ ~ * < > are accepted and ignored.\n"
     u"Leave a hotkey blank to switch its function off.\n"
     u"Changes take effect after Reload settings in the tray menu.\n"
     u"Ctrl+Alt+Backtick, Ctrl+Alt+F3, Ctrl+Alt+Shift+F3, Ctrl+Alt+F2 and F3 belong to\n"
     u"the Tessal AI page itself: keep them free.\n"
     u"-- Tessal AI: send the draft report, paste the polished report back --\n"
     u"Forward sends the draft report from the report editor to Tessal AI.",
     u"tessal"},
    {u"ForwardWithTemplate", u"Shift+Backtick", u"Send with Generate Template on.", u"tessal"},
    {u"ForwardFinal", u"Ctrl+Shift+Backtick", u"Send the signed report, for training; the focus comes back.",
     u"tessal"},
    {u"Reverse", u"Ctrl+Backtick",
     u"Paste the polished report back into the report editor, as\n"
     u"[Dictation] ReverseMode says.",
     u"tessal"},
    {u"Integrate", u"Alt+Backtick", u"Send the findings after the integration phrase ([Tessal] IntegratePhrase).",
     u"tessal"},
    {u"ForwardAlias", u"F20", u"A second send key, for a foot pedal or a programmable keypad.", u"tessal"},
    {u"ReverseImpression", u"Alt+Shift+Backtick", u"Paste back only the impression.", u"tessal"},
    {u"ReverseAnyway", u"Ctrl+Alt+Y",
     u"Right after the paste-back asked about a report made from another case's draft:\n"
     u"paste it anyway.",
     u"tessal"},
    {u"RoundTrip", u"",
     u"One key for the round trip: send, wait for the polished report, paste it\n"
     u"back by itself. Ships blank (off); see [RoundTrip].",
     u"tessal"},
    {u"Capture", u"Pause",
     u"-- Tarvik worksheets --\n"
     u"Capture the worksheet.",
     u"tarvik"},
    {u"Send", u"ScrollLock", u"Send the captures to the worksheet engine.", u"tarvik"},
    {u"Repaste", u"Shift+ScrollLock", u"Paste the last result again.", u"tarvik"},
    {u"Case", u"Shift+Pause", u"Work one whole case: capture, send, paste (Velox only).", u"tarvik"},
    {u"Grab", u"Ctrl+Alt+W", u"Grab the worksheet pages from the Velox window (Velox only).", u"tarvik"},
    {u"Batch", u"Ctrl+Alt+B", u"Work through the Velox worklist case by case (Velox only).", u"tarvik"},
    {u"Mode", u"Ctrl+Alt+M", u"Cycle the worksheet mode.", u"tarvik"},
    {u"PsPrevField", u"F13",
     u"-- Dictation keys for PowerScribe (switch: [HotkeyGroups] Dictation) --\n"
     u"Each brings PowerScribe to the front and sends it one key.\n"
     u"Shift+Tab: the previous field.",
     u"dictation"},
    {u"PsNextField", u"F14", u"Tab: the next field.", u"dictation"},
    {u"PsSign", u"F15", u"F12: sign the report.", u"dictation"},
    {u"PsRecordToggle", u"F16", u"F4: start or stop recording.", u"dictation"},
    {u"PsDeleteWord", u"F17", u"Ctrl+Backspace: delete the last word.", u"dictation"},
    {u"PsEndOfLine", u"F24", u"End: the end of the line.", u"dictation"},
    {u"PsUndo", u"Ctrl+Z", u"Undo in PowerScribe (see [PowerScribe] CtrlZScope).", u"dictation"},
    {u"PsTab", u"CapsLock", u"Caps Lock acts as Tab in PowerScribe (see [PowerScribe] CapsLockMode).", u"dictation"},
    {u"PsSignRouter", u"F12", u"Signs in PowerScribe; nothing is sent while it is not open.",
     u"dictation"},
    {u"PsSignAdvance", u"Ctrl+F12",
     u"Signs, then, once the report is seen signed, sends the PACS next-case chord\n"
     u"([PACS] SectraNextCaseKeys or OtherNextCaseKeys).",
     u"dictation"},
    {u"PacsMeasure", u"F18",
     u"-- Dictation keys for the PACS (same switch) --\n"
     u"Each brings the PACS ([PACS] Type) to the front and sends it one key.\n"
     u"q: measure.",
     u"dictation"},
    {u"PacsArrow", u"F19", u"a: arrow.", u"dictation"},
    {u"PacsWindow1", u"F21", u"1: window preset 1.", u"dictation"},
    {u"PacsWindow2", u"F22", u"2: window preset 2.", u"dictation"},
    {u"PacsWindow3", u"F23", u"3: window preset 3.", u"dictation"},
    {u"PacsCtrlK", u"Ctrl+K", u"Ctrl+K, re-sent to the PACS.", u"dictation"},
    {u"PacsCtrlAltK", u"Ctrl+Alt+K", u"Ctrl+Alt+K, re-sent to the PACS.", u"dictation"},
    {u"EpicOpenPdf", u"F1",
     u"-- Epic Hyperspace (switch: [HotkeyGroups] Epic) --\n"
     u"Open the PDF of the order.",
     u"epic"},
    {u"EpicApprove", u"F2", u"Approve.", u"epic"},
    {u"EpicSearch", u"Ctrl+Shift+3", u"Search.", u"epic"},
    {u"SitePassword", u"Ctrl+Shift+1",
     u"-- Login keys --\n"
     u"Types the password of the current site ([Sites] Current), then Enter.",
     u"login"},
    {u"BrowserChrome", u"Ctrl+Shift+4",
     u"A private Chrome window with the QGenda login page and the tabs of\n"
     u"[Browsers] WorkUrls.",
     u"login"},
    {u"BrowserBrave", u"Ctrl+Shift+5", u"The same in Brave.", u"login"},
    {u"BrowserEdge", u"Ctrl+Shift+6", u"The same in Edge.", u"login"},
    {u"SiteToggle", u"Ctrl+Shift+8", u"Switches to the next site of [Sites] Names.", u"login"},
    {u"WindowInfo", u"Ctrl+Shift+9",
     u"-- Window utilities (switch: [HotkeyGroups] Utilities) --\n"
     u"Shows the facts of the window in front.",
     u"utility"},
    {u"AlwaysOnTop", u"Ctrl+Space", u"Keeps the window in front above all others, or stops doing so.", u"utility"},
    {u"MonitorsOff", u"Win+M", u"Turns the monitors off; a key press or a mouse move wakes them.", u"utility"},
    {u"Transparent", u"Win+Alt+1", u"Makes the window in front translucent.", u"utility"},
    {u"Opaque", u"Win+Alt+2", u"Makes it opaque again.", u"utility"},
};

// These key names must match the switch_key column of kGroupSwitches, and they differ from the
// group ids in kHotkeys: the rows tagged utility there are governed by Utilities here. Dictation
// covers the PowerScribe and the PACS rows together, so neither set can be switched off without
// the other. By the order of decision hotkey_group_enabled declares, a switch left blank in the
// file falls back to the default here, so on keeps the group working unless the edition overrides
// it.
constexpr ShippedKey kHotkeyGroups[] = {
    {u"Dictation", u"on",
     u"Switch whole sets of hotkeys on or off. Left blank, the shipped setting\n"
     u"decides, and a set whose keys you changed stays on.\n"
     u"Dictation: the PowerScribe and PACS keys.",
     {}, ON_OFF},
    {u"Epic", u"on", u"Epic: the Epic Hyperspace keys.", {}, ON_OFF},
    {u"Utilities", u"on", u"Utilities: the window utility keys.", {}, ON_OFF},
};

// ShippedSection has no comment field, so the line introducing a section opens the comment of its
// first key; a row inserted above TitleFragment would take its place and part the heading from the
// section's top. SaveAnswer uses choice_or_blank because blank has a meaning of its own there
// (never click), while CapsLockMode and CtrlZScope have no blank state and use choice. DraftKeys
// ships blank under CHORD, so that rule has to go on accepting an empty value.
constexpr ShippedKey kPowerScribe[] = {
    {u"TitleFragment", u"PowerScribe",
     u"PowerScribe 360 and PowerScribe One, the dictation system.\n"
     u"Part of the title that finds the PowerScribe window.",
     {}},
    {u"Processes", u"nuance.powerscribe360.exe,nuance.psone.exe,nuance.nms.ui.exe",
     u"PowerScribe's process names, comma separated: whether PowerScribe runs,\n"
     u"and which of the two it is.",
     {}},
    {u"DraftKeys", u"", u"Key that saves a draft after a Tarvik case paste (blank = off).", {}, CHORD},
    {u"SaveAnswer", u"Yes",
     u"Button the Tarvik case flow clicks when PowerScribe asks to save\n"
     u"(blank = never click).",
     {}, choice_or_blank(u"Yes|No")},
    {u"ActivateTimeout", u"0.75", u"Seconds the dictation keys wait for PowerScribe to come to the front.", {}, decimal(0, 3, u"seconds")},
    {u"CapsLockMode", u"activate_ps",
     u"What Caps Lock does:\n"
     u"activate_ps: brings PowerScribe to the front and sends Tab;\n"
     u"ps_foreground_only: Tab only while PowerScribe is in front, else a normal\n"
     u"Caps Lock.",
     {}, choice(u"activate_ps|ps_foreground_only")},
    {u"CtrlZScope", u"global",
     u"Where Ctrl+Z goes to PowerScribe:\n"
     u"global: from any window;\n"
     u"ps_or_pacs_foreground: only while PowerScribe or the PACS is in front.",
     {}, choice(u"global|ps_or_pacs_foreground")},
    {u"AppLogDir", u"",
     u"PowerScribe's log folders; blank uses the standard ones.\n"
     u"AppLogDir: the PowerScribe 360 App logs.",
     {}},
    {u"PacsLogDir", u"", u"PacsLogDir: the PowerScribe 360 PACS logs.", {}},
    {u"PsOneLogDir", u"", u"PsOneLogDir: the PowerScribe One PACS logs.", {}},
    {u"ExamNameSource", u"uia",
     u"Where the exam name comes from:\n"
     u"uia: read from the order panel on each send and published on the state feed;\n"
     u"off: never read.",
     {}},
};

// SectraTitles depends on its order. The fragment Sectra is contained in Sectra SH Radiology, so
// putting the short one first would let it match each window the long one is meant to pick out.
// Units differ from the neighbouring section: the Sectra waits are in milliseconds (300 is 0.3 s),
// while ActivateTimeout of [PowerScribe] is in seconds. SectraSendsAfterActivate starts at 1,
// since 0 would bring the PACS forward and send nothing. The doubled backslashes in StatusFile are
// C++ escapes; the value holds single ones.
constexpr ShippedKey kPacs[] = {
    {u"Type", u"Auto",
     u"Which PACS the dictation keys work with:\n"
     u"Auto: detected from the running programs;\n"
     u"Velox, Sectra, Impax or IntelliSpace: that one, always;\n"
     u"Other: the program named by OtherProcess and OtherTitles.",
     {}, choice(u"Auto|velox|sectra|impax|intellispace|other")},
    {u"StatusFile", u"C:\\Nuance\\Agfa\\status.xml",
     u"PowerScribe 360's XML status file, where the open study is read from;\n"
     u"only ever read.",
     {}},
    {u"SectraProcess", u"SectraWorkstation.exe",
     u"Sectra: its process, its window titles and the timing of its keys.\n"
     u"Sectra's process name.",
     {}},
    {u"SectraTitles", u"Sectra SH Radiology,Sectra",
     u"Sectra window title fragments, comma separated; the first match wins.", {}},
    {u"SectraSettleMs", u"300", u"Milliseconds to wait after bringing the PACS to the front.", {}, decimal(0, 3000, u"milliseconds")},
    {u"SectraSendsAfterActivate", u"1", u"How many times a key is sent once the PACS is in front.", {}, whole(1, 10)},
    {u"SectraReadyTimeoutMs", u"600", u"Longest wait, in milliseconds, for the PACS window to take input.", {}, decimal(0, 3000, u"milliseconds")},
    {u"SectraNextCaseKeys", u"Ctrl+Numpad0", u"Sectra's next-case chord, sent after signing.", {}, CHORD},
    {u"ImpaxProcess", u"impax-client-main.exe", u"IMPAX's process name.", {}},
    {u"IntelliSpaceProcess", u"IntelliSpacePACSRadiology.exe", u"IntelliSpace's process name.", {}},
    {u"OtherProcess", u"", u"Another PACS (Type Other): its process name.", {}},
    {u"OtherTitles", u"", u"Its window title fragments, comma separated.", {}},
    {u"OtherNextCaseKeys", u"", u"Its next-case chord (blank = sign only).", {}, CHORD},
};

// Comments of the four editor-binding keys, ControlAutomationId to ClickPoint, form one sentence
// that runs on from row to row, so these rows must stay adjacent and in this order to read
// properly in the template. KeepTailPattern is free text although it uses | as the choice rules
// do: its default gives two line beginnings, Electronically signed and Dictated by. Processes and
// TitleFragments have close namesakes in [PowerScribe], which is why a key is looked up together
// with its section.
constexpr ShippedKey kDictation[] = {
    {u"Source", u"Auto",
     u"Where reports are copied from and pasted back to:\n"
     u"Auto: PowerScribe when it is open, else the window in front;\n"
     u"PowerScribe: PowerScribe only;\n"
     u"Foreground: the window in front;\n"
     u"Custom: the program named by Processes and TitleFragments.\n"
     u"Nothing in this section stores a window title.",
     {}, choice(u"Auto|PowerScribe|Foreground|Custom")},
    {u"Processes", u"",
     u"Custom source: process names, comma separated (for example\n"
     u"myeditor.exe).",
     {}},
    {u"TitleFragments", u"", u"Custom source: window title fragments, comma separated.", {}},
    {u"SelectAllChord", u"Ctrl+A",
     u"Chord that selects the whole report before a copy or a replace\n"
     u"(blank = use the current selection).",
     {}, CHORD},
    {u"ReverseMode", u"auto",
     u"How the polished report is pasted back:\n"
     u"auto: sections on PowerScribe 360, replace elsewhere;\n"
     u"sections: from the FINDINGS header down to the kept closing lines;\n"
     u"impression: only the impression;\n"
     u"replace: the whole report;\n"
     u"insert: at the cursor, nothing replaced.",
     {}, choice(u"auto|sections|impression|replace|insert")},
    {u"ReadMode", u"shadow",
     u"How a send reads the report:\n"
     u"shadow: by keystrokes, and by UI Automation only to compare the two in the log;\n"
     u"uia: by UI Automation;\n"
     u"keys: by keystrokes only.",
     {}, choice(u"shadow|uia|keys")},
    {u"KeepTailPattern", u"Electronically signed|Dictated by",
     u"Closing lines kept in place on a section paste: line beginnings separated\n"
     u"by |, any case (blank = none). Everything from the first such line down\n"
     u"stays as it is.",
     {}},
    {u"ImpressionList", u"auto",
     u"Numbered impression lists: rtf (a real list), plain (numbered lines) or\n"
     u"auto (rtf on PowerScribe 360, plain elsewhere).",
     {}, choice(u"auto|rtf|plain")},
    {u"ControlAutomationId", u"",
     u"The editor control bound by Detect my editor (clear all four to unbind it):\n"
     u"its AutomationId;",
     {}},
    {u"ControlClass", u"", u"its class name;", {}},
    {u"ControlType", u"", u"its control type;", {}},
    {u"ClickPoint", u"", u"where it sits in its window, as fractions of the width and height.", {}},
    {u"RemoteViewers", u"wfica32.exe,cdviewer.exe,mstsc.exe,msrdc.exe,vmware-view.exe,vmware-remotemks.exe,horizon-client.exe",
     u"Remote-session viewers (Citrix, Remote Desktop, VMware Horizon): windows of\n"
     u"these programs are worked by keystrokes only.",
     {}},
};

// Rectangles are percentages in the order left, top, width, height, not two corners. CaptureRect
// starts at 15.9 and is 84.1 wide, so it ends at 100, the right edge; 9.3 plus 87.5 ends at 96.8,
// leaving the lowest 3.2 percent out. NextKeys is a list and so has no CHORD rule, unlike the
// single keys FirstPageKeys and SkipKeys: with the defaults F9 is sent, then F4 one second later.
// HeaderCrop of 14.5 takes 145 pixels off a first page 1000 pixels high.
constexpr ShippedKey kVelox[] = {
    {u"TitleFragment", u"Velox PACS: Screen 3",
     u"Tarvik worksheet pipelines on the Velox PACS.\n"
     u"Velox window the worksheet is grabbed from.",
     {}},
    {u"CaptureRect", u"15.9,9.3,84.1,87.5", u"Worksheet part of that window, in percent: left, top, width, height.", {}},
    {u"NextKeys", u"F9,F4", u"Keys sent after the paste (blank = no automatic advance).", {}},
    {u"NextKeysGap", u"1.0", u"Seconds between those keys.", {}, decimal(0, 60, u"seconds")},
    {u"ConfirmAnswer", u"No", u"Button clicked on the release question (blank = never).", {},
     choice_or_blank(u"No|Yes")},
    {u"DialogWait", u"5", u"Seconds to wait for that question.", {}, decimal(0, 600, u"seconds")},
    {u"AdvanceDelay", u"3.0", u"Seconds after the paste before drafting and advancing.", {}, decimal(0, 600, u"seconds")},
    {u"HeaderCrop", u"14.5", u"Percent of the first page's height cropped off the top.", {}, decimal(0, 100, u"percent")},
    {u"MultiPage", u"on", u"Grab every page of a multi-page worksheet.", {}, ON_OFF},
    {u"PageDelay", u"0.6", u"Seconds between pages.", {}, decimal(0, 60, u"seconds")},
    {u"FirstPageKeys", u"Home", u"Key that jumps to the first page.", {}, CHORD},
    {u"HistoryTitleFragment", u"Velox PACS: Screen 4", u"Window of the comparison-date strip (blank = off).", {}},
    {u"HistoryRect", u"74,9.9,26,2", u"That strip, in percent.", {}},
    {u"SkipKeys", u"F4", u"Key that skips the open case.", {}, CHORD},
};

// Blank and 0 mean different things here. A blank CaptureRect borrows the rectangle of [Velox],
// but HeaderCrop of 0 is a real value that crops nothing, and it does not fall back to the 14.5 of
// [Velox]. MaxPages starts at 1 because a case needs at least one page. The ThinkingLevel comment
// is the one that [XR] and [Tarvik] point to with "As for [BMD]", so its wording has to remain
// valid for those sections as well.
constexpr ShippedKey kBmd[] = {
    {u"PromptFile", u"prompt_bmd.md",
     u"Bone density worksheets.\n"
     u"Prompt file, in the prompts folder.",
     {}},
    {u"CaptureRect", u"", u"Blank uses the [Velox] rectangle.", {}},
    {u"HeaderCrop", u"0", u"Percent cropped off the top (0 = none).", {}, decimal(0, 100, u"percent")},
    {u"MaxPages", u"10", u"Most pages per case.", {}, whole(1, 100)},
    {u"ThinkingLevel", u"", u"minimal, low, medium, high, or blank for the model's own.", {}},
};

// Zero serves as a switch in two of the ranges: MaxSide 0 keeps the image size and JpegQuality 0
// selects PNG, so raising either lower bound to 1 would remove that option. MaxImages starts at 1
// instead, having no such meaning for 0. CaptureRect again reaches the right edge (11 plus 89 is
// 100) and ends at 97.8 percent of the height. A blank Model defers to [Gemini] Model, so a change
// of that default also changes X-ray reads.
constexpr ShippedKey kXr[] = {
    {u"PromptFile", u"prompt_xr.md",
     u"X-ray reads.\n"
     u"Prompt file, in the prompts folder.",
     {}},
    {u"ImageTitleFragment", u"Velox PACS: Screen 1", u"Image viewer window.", {}},
    {u"CaptureRect", u"11,9.3,89,88.5", u"Image tiles, in percent.", {}},
    {u"MaxImages", u"6", u"Images per case.", {}, whole(1, 100)},
    {u"RewindNotches", u"15", u"Most wheel-ups to reach the first image.", {}, whole(0, 1000)},
    {u"ScrubOverlay", u"on",
     u"Black out the viewer's overlay text before sending; it may show the\n"
     u"patient's name.",
     {}, ON_OFF},
    {u"MaxSide", u"2000", u"Longest image side in pixels (0 = keep).", {}, whole(0, 100000, u"pixels")},
    {u"JpegQuality", u"90", u"JPEG quality (0 = PNG).", {}, whole(0, 100)},
    {u"Model", u"", u"Model for X-ray reads (blank = [Gemini] Model).", {}},
    {u"MediaResolution", u"high", u"high, medium, low, or blank.", {}},
    {u"ThinkingLevel", u"", u"As for [BMD].", {}},
};

// Both times accept 0 and fractions, so Settle can be 2.5 seconds; the upper bounds are an hour
// for Wait and ten minutes for Settle. Wait covers the time until the next case appears, Settle
// the time between its opening and the grab, so the two add up for each case: a case that opens
// after 4 seconds is grabbed at about 6.5 with the default.
constexpr ShippedKey kBatch[] = {
    {u"Wait", u"30",
     u"Batch runs through the worklist.\n"
     u"Seconds to wait for the next case.",
     {}, decimal(0, 3600, u"seconds")},
    {u"Settle", u"2.5", u"Seconds after a case opens before the grab.", {}, decimal(0, 600, u"seconds")},
    {u"SkipWrongStudy", u"on", u"Skip a study of the wrong type instead of stopping.", {}, ON_OFF},
    {u"AutoModality", u"on", u"Try the other study types' grabs first.", {}, ON_OFF},
};

// TESSAL_AI_URL comes from core/site.h and must be usable at compile time, because this array is
// constexpr. The three trigger chords are also named as reserved in the comment of [Hotkeys]
// Forward, so a new default has to be changed there too, besides in the page. CopyButtonFraction
// holds fractions where the capture rectangles hold percentages: in a window 1000 wide and 800
// high the click goes to about 467, 195. SyncPort starts at 1, as port 0 asks the system for an
// arbitrary port that the page could not know.
constexpr ShippedKey kTessal[] = {
    {u"Url", TESSAL_AI_URL,
     u"The Tessal AI web page and the keys that work it.\n"
     u"Address of Tessal AI, opened in your browser when its window is not found.",
     {}},
    {u"TitleFragment", u"Tessal AI", u"Part of the browser window title that shows Tessal AI.", {}},
    {u"TriggerKey", u"Ctrl+Alt+F3",
     u"Chords the page listens for; change them only together with the page.\n"
     u"Chord that makes the page import the clipboard.",
     {}, CHORD},
    {u"TriggerKeyTemplate", u"Ctrl+Alt+Shift+F3", u"The same with Generate Template on.", {}, CHORD},
    {u"TriggerKeyFinal", u"Ctrl+Alt+F2", u"Chord that records the signed report.", {}, CHORD},
    {u"CopyChord", u"Ctrl+C", u"Copy chord sent to the report editor.", {}, CHORD},
    {u"PasteChord", u"Ctrl+V", u"Paste chord sent to the report editor.", {}, CHORD},
    {u"IntegratePhrase", u"Integrate these findings:", u"Typed by Integrate before the findings.", {}},
    {u"IntegrateLeadingBlankLines", u"2", u"Blank lines typed before that phrase.", {}, whole(0, 20)},
    {u"AutoSync", u"off",
     u"Automatic sending: the report goes to Tessal AI by itself when the\n"
     u"microphone stops.",
     {}, ON_OFF},
    {u"AutoSyncOnOpen", u"off", u"Also send each report when it opens.", {}, ON_OFF},
    {u"AutoSyncOpenDelay", u"6", u"Seconds after an open before that send.", {}, decimal(0, 3600, u"seconds")},
    {u"AutoSyncStopDelay", u"3", u"Seconds after the microphone stops.", {}, decimal(0, 3600, u"seconds")},
    {u"AutoSyncMinInterval", u"8", u"Least seconds between automatic sends.", {}, decimal(0, 3600, u"seconds")},
    {u"AutoSyncIdleWait", u"1.2", u"Seconds without keyboard or mouse input before a send.", {}, decimal(0, 3600, u"seconds")},
    {u"AutoSyncOnDictationPause", u"on", u"On PowerScribe 360 a dictation pause counts as the microphone stopping.", {}, ON_OFF},
    {u"SyncServer", u"on",
     u"The state feed lets the Tessal AI page follow the open report. It is served\n"
     u"on 127.0.0.1 only, at http://127.0.0.1:<SyncPort>/state. Off, the page\n"
     u"cannot follow the open report.",
     {}, ON_OFF},
    {u"SyncPort", u"17870",
     u"Port of the state feed; the Tessal AI page must use the same one.",
     {}, whole(1, 65535)},
    {u"LocalDevOrigins", u"off",
     u"On: pages served from this computer (localhost or 127.0.0.1, any port) may\n"
     u"read the open study's accessions from the state feed and post its ready\n"
     u"pings, as the Tessal AI site may. Only for developing the page; off by\n"
     u"default, since any program here can serve such a page.",
     {}, ON_OFF},
    {u"EnableCoordinateFallback", u"off",
     u"Last resort when the page's copy button cannot be found: copy by a click\n"
     u"in the page.",
     {}, ON_OFF},
    {u"CopyButtonFraction", u"0.467,0.244", u"Where that click goes, as fractions of the window's width and height.", {}},
    {u"SourceFallbackForeground", u"on",
     u"Send from the window in front when PowerScribe is not found (off = stop).", {}, ON_OFF},
};

// AutoPaste being on does nothing by itself in a fresh setup, because the hotkey that starts a
// round trip, [Hotkeys] RoundTrip, ships blank. WindowMinutes cannot serve as an off switch, since
// its range begins at 1; AutoPaste is the switch. The range is stated twice, in the comment and in
// decimal(1, 30), and the two must be changed together. The section shares its name with that
// hotkey, so the name alone does not tell which is meant.
constexpr ShippedKey kRoundTrip[] = {
    {u"AutoPaste", u"on",
     u"The one-key round trip ([Hotkeys] RoundTrip).\n"
     u"After a round-trip send, paste the polished report back by itself, but only\n"
     u"while every guard holds: the same study is still open, the microphone is\n"
     u"quiet, nothing else is running, keyboard and mouse rest for a moment, the\n"
     u"report window is in front with its editor showing, and no other program\n"
     u"holds the keyboard. Otherwise a toast asks you to press the paste-back key.",
     {}, ON_OFF},
    {u"WindowMinutes", u"10", u"Minutes after the send in which that may happen (1 to 30).", {}, decimal(1, 30, u"minutes")},
    {u"Chime", u"off", u"Play the notification sound when the polished report is ready.", {}, ON_OFF},
};

// ClipboardClearDelay needs 0 inside its range, as that is the value for never wiping; the top,
// 86400 seconds, is one day. The policies build on one another: strict refuses whatever block
// refuses and adds clipboard history, while warn, the default, lets transfers go ahead. With
// history on and sync off, block therefore allows a transfer that strict refuses.
constexpr ShippedKey kPrivacy[] = {
    {u"ClipboardClearDelay", u"0",
     u"Seconds after a transfer before the report is wiped from the clipboard,\n"
     u"unless the clipboard changed meanwhile (0 = never).",
     {}, decimal(0, 86400, u"seconds")},
    {u"ClipboardPolicy", u"warn",
     u"What Windows clipboard sync and history mean for transfers:\n"
     u"block: refuse transfers while clipboard sync across devices is on;\n"
     u"strict: also refuse them while clipboard history is on;\n"
     u"warn: never refuse, only warn.\n"
     u"block and strict keep report text off your other devices.",
     {}, choice(u"block|strict|warn")},
    {u"AuditTrail", u"off",
     u"Keep the audit trail of transfers. It holds no report text and no patient\n"
     u"or study identifiers: audit\\audit-YYYY-MM.jsonl in the data folder, one\n"
     u"record per transfer, each chained to the one before by its hash.",
     {}, ON_OFF},
};

// BmdPromptFile and XrPromptFile ship the same file names as PromptFile in [BMD] and [XR], yet
// they are separate settings: renaming a shipped prompt file means changing both places. The names
// are relative to the prompts folder. MaxCaptures starts at 1, since a limit of 0 would leave no
// capture to send. The file names and ThinkingLevel have no rule and are read as text.
constexpr ShippedKey kTarvik[] = {
    {u"MaxCaptures", u"5",
     u"Tarvik worksheet captures.\n"
     u"Most captures kept at once.",
     {}, whole(1, 100)},
    {u"AutoClear", u"on", u"Discard the captures when the report closes.", {}, ON_OFF},
    {u"AllowNoTemplate", u"on", u"Write a full report when the editor holds no template.", {}, ON_OFF},
    {u"FastClipRead", u"on",
     u"Read a copied report through the OLE clipboard first; off uses the plain\n"
     u"clipboard calls only.",
     {}, ON_OFF},
    {u"PromptFile", u"prompt.md", u"Report prompt file, in the prompts folder.", {}},
    {u"BmdPromptFile", u"prompt_bmd.md", u"Bone density prompt file.", {}},
    {u"XrPromptFile", u"prompt_xr.md", u"X-ray prompt file.", {}},
    {u"ThinkingLevel", u"", u"As for [BMD].", {}},
};

// ApiKey and FallbackApiKey are secret because kSecretKeys lists them, not because of anything in
// their rows; another key of this kind added here needs its pair there as well. Prices are per
// million tokens: 2,000,000 input tokens at 0.75 cost 1.50 and 100,000 output tokens at 3.75 cost
// 0.375, together 1.875. They feed the cost line, so stale prices falsify the log and not the
// requests. The cap of 32768 output tokens bounds the output cost of a request at about 0.123.
constexpr ShippedKey kGemini[] = {
    {u"ApiKey", u"",
     u"The worksheet engine's account.\n"
     u"API key: stored protected for your Windows user, never logged or shown.",
     {}},
    {u"Model", u"gemini-flash-latest", u"Model id.", {}},
    {u"MaxOutputTokens", u"32768", u"Output cap per request.", {}, whole(1, 1000000)},
    {u"InputPricePerM", u"0.75", u"Price per million input tokens, for the cost line in the log.", {}, decimal(0, 1000000)},
    {u"OutputPricePerM", u"3.75", u"Price per million output tokens.", {}, decimal(0, 1000000)},
    {u"FallbackModel", u"", u"Model used after a quota answer (blank = off).", {}},
    {u"FallbackApiKey", u"", u"Key used after a quota answer, stored protected like ApiKey.", {}},
};

// The ScanTitle comment names F1, the shipped chord of [Hotkeys] EpicOpenPdf, so a different
// default there makes this text out of date. Title has no blank state in its comment, whereas a
// blank ScanTitle turns the closing step off.
constexpr ShippedKey kEpic[] = {
    {u"Title", u"Hyperspace",
     u"Epic Hyperspace, for the Epic keys of [Hotkeys].\n"
     u"Part of its window title.",
     {}},
    {u"ScanTitle", u"Scan", u"Caption part of the window F1 closes before a PDF is opened (blank = off).", {}},
};

// One flags row stands for each browser hotkey of the login group: BrowserChrome, BrowserBrave and
// BrowserEdge. Edge spells its private-window flag differently from the other two, so the value
// cannot be shared. An empty WorkUrls leaves just the login page, whose address is kept in
// [QGenda].
constexpr ShippedKey kBrowsers[] = {
    {u"WorkUrls", u"",
     u"The browser login keys of [Hotkeys].\n"
     u"Tabs opened after the login page, comma separated.",
     {}},
    {u"ChromeFlags", u"--incognito", u"Chrome's private-window flag.", {}},
    {u"BraveFlags", u"--incognito", u"Brave's private-window flag.", {}},
    {u"EdgeFlags", u"--inprivate", u"Edge's private-window flag.", {}},
};

// The login is split over two sections: address and e-mail are here, while the password is
// QGendaPassword in [Credentials], where the handling of secrets applies. A password key added to
// this section would not be covered by the rule for [Credentials] and would need its own pair in
// kSecretKeys.
constexpr ShippedKey kQGenda[] = {
    {u"Url", u"https://login.qgenda.com/",
     u"The QGenda login page the browser keys open.\n"
     u"The password goes in [Credentials].",
     {}},
    {u"Email", u"", u"Your QGenda login e-mail.", {}},
};

// Current has to be one of the entries in Names, and each name doubles as a key of [Credentials]:
// with Current set to Site1, SitePassword types the value of [Credentials] Site1. Another shipped
// name therefore needs a row in kCredentials and a lower-case pair in kSecretKeys.
constexpr ShippedKey kSites[] = {
    {u"Current", u"Site1", u"The site whose password SitePassword types; SiteToggle switches it.", {}},
    {u"Names", u"Site1,Site2", u"Your sites, comma separated; each has its password in [Credentials].", {}},
};

// Defaults must stay blank: a value written here would be compiled into the program as plain text
// and be the same for every user. Site1 and Site2 mirror the default of [Sites] Names. A user who
// renames a site gets a key that this table lacks, so shipped_key gives null for it;
// Config::is_secret is what covers such keys.
constexpr ShippedKey kCredentials[] = {
    {u"QGendaPassword", u"",
     u"Passwords: stored protected for your Windows user, never logged and never\n"
     u"shown unmasked. A password typed here in clear is protected at the next\n"
     u"save. One key per name of [Sites] Names.",
     {}},
    {u"Site1", u"", u"Password of Site1.", {}},
    {u"Site2", u"", u"Password of Site2.", {}},
};

// A section with a single key is still an array, since ShippedSection holds a span over its keys
// and takes the length from the array type. The introductory line and the key's own line share one
// comment here as in the longer sections.
constexpr ShippedKey kOrbell[] = {
    {u"ShowWidgetOnStart", u"on",
     u"Orbell, the reading pace timer.\n"
     u"Show the floating pace timer at start-up.",
     {}, ON_OFF},
};

// Both keys have to agree before an update is looked for: AutoUpdate ships on, but a blank
// ManifestUrl means no checks, so the table's defaults alone check nothing. Since edition_default
// can put an edition's value before the table's, code that wants the effective address should ask
// there and not read this row.
constexpr ShippedKey kUpdate[] = {
    {u"AutoUpdate", u"on",
     u"Check for signed updates and install them on the next restart. An update\n"
     u"whose signature does not check is never installed.",
     {}, ON_OFF},
    {u"ManifestUrl", u"",
     u"Private update address of this build: an https address, a file: address or\n"
     u"a folder (blank = no checks). The manifest and its signature sit there,\n"
     u"with the zip beside them.",
     {}},
};

// Order here is the order of sections in the settings file. A key array has no effect until it is
// named in this list. Name and array are paired by hand, and the arrays all convert to the same
// span type, so a swapped pair such as BMD with kXr would compile and give both sections the wrong
// keys. Each span takes its length from the array, so rows can be added above without a count to
// adjust.
constexpr ShippedSection kSections[] = {
    {u"General", kGeneral},       {u"Hotkeys", kHotkeys},   {u"HotkeyGroups", kHotkeyGroups},
    {u"PowerScribe", kPowerScribe}, {u"PACS", kPacs},       {u"Dictation", kDictation},
    {u"Velox", kVelox},           {u"BMD", kBmd},           {u"XR", kXr},
    {u"Batch", kBatch},           {u"Tessal", kTessal},     {u"RoundTrip", kRoundTrip},
    {u"Privacy", kPrivacy},       {u"Tarvik", kTarvik},     {u"Gemini", kGemini},
    {u"Epic", kEpic},             {u"Browsers", kBrowsers}, {u"QGenda", kQGenda},
    {u"Sites", kSites},           {u"Credentials", kCredentials}, {u"Orbell", kOrbell},
    {u"Update", kUpdate},
};

// Both halves are in lower case, so a name must be lowered before it is compared: [Gemini]
// FallbackApiKey has to become gemini, fallbackapikey to be found. The list is kept by hand and
// does not follow the tables: renaming a key in kGemini or kCredentials without changing its pair
// here would leave the renamed key out of SECRET_KEYS, and the compiler would not notice.
constexpr std::pair<std::u16string_view, std::u16string_view> kSecretKeys[] = {
    {u"gemini", u"apikey"},           {u"gemini", u"fallbackapikey"}, {u"credentials", u"qgendapassword"},
    {u"credentials", u"site1"},       {u"credentials", u"site2"},
};

// Ties the group ids used in kHotkeys to the key names of kHotkeyGroups; both columns must match
// those tables letter for letter, as nothing at compile time checks them. For example, MonitorsOff
// has the group utility, which leads to [HotkeyGroups] Utilities. The groups tessal, tarvik and
// login have no row, which makes them groups without a switch and so always on. The order here is
// also the order in which hotkey_groups_off lists its results.
constexpr HotkeyGroupSwitch kGroupSwitches[] = {
    {u"dictation", u"Dictation"},
    {u"epic", u"Epic"},
    {u"utility", u"Utilities"},
};

}  // namespace

// The span copies nothing: it views kSections, which lives as long as the program, so pointers
// into the table stay valid throughout. Its initialiser is a constant expression, so it is set
// before any dynamic initialisation and other files' static objects can read it. The extern
// declaration in the header gives this const object external linkage; without it the name would be
// private to this file and users of it would fail to link.
const std::span<const ShippedSection> DEFAULTS = kSections;
// Exposes the hand-kept pairs as they stand, in lower case. A search in it alone misses the
// passwords of sites the user has named, so whether a setting is secret is a question for
// Config::is_secret, which also covers the rest of [Credentials].
const std::span<const std::pair<std::u16string_view, std::u16string_view>> SECRET_KEYS = kSecretKeys;
// A group id absent from this view is not an error: tessal, for instance, is a real group with no
// switch. Code that walks the view therefore sees the switchable groups and not the whole set of
// groups used in [Hotkeys].
const std::span<const HotkeyGroupSwitch> HOTKEY_GROUP_SWITCHES = kGroupSwitches;

}  // namespace tessal::core
