// The JSON document the main window's memo holds at start: the property descriptions of a Notion
// database, as the Notion web service sends them.
#pragma once

// 161 lines, without a line break after the last one.
const char* InitialMemoText();
