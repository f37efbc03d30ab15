#pragma once
// Registers the program's images (":/pic/...") and maps the font families
// that the forms name but Linux lacks ("微软雅黑", "宋体") to installed CJK
// fonts. Call once after the QApplication exists and before the first
// window; later calls do nothing.

void initUiResources();
