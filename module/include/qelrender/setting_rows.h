// The module's settings, one row each, in the order the loaders apply them: the record's field,
// its byte offset in the record, the key that the INI file and the OEM data name it by, the kind
// of value it takes (a QelSettingKind) and its built-in default, as text the module's value
// parser reads. The module makes its key table, its defaults and QelSettingKeys from these rows;
// a host that wants more of them than QelSettingKeys gives includes this file itself.
//
// Include it after defining
//   QEL_SETTING(field, offset, key, kind, defaultText)
// and, to tell apart the rows whose value is a mode of a field another row sets (the module's
// handler ConfigHandle<handler> reads it; the log names the field and the mode's label),
//   QEL_SETTING_MODE(field, offset, key, kind, defaultText, handler, label)
// which, left undefined, stands for a QEL_SETTING row. Both are undefined again at the end, so
// that the file can be expanded as often as wanted. No include guard, on purpose.
#ifndef QEL_SETTING_MODE
#define QEL_SETTING_MODE(field, offset, key, kind, defaultText, handler, label) \
  QEL_SETTING(field, offset, key, kind, defaultText)
#endif

QEL_SETTING(cRscDir, 944, "resourceDir", Text, "")
QEL_SETTING(szDpi.cx, 4, "dpi.x", Number, "600")
QEL_SETTING(szDpi.cy, 8, "dpi.y", Number, "600")
QEL_SETTING(bCmm, 12, "cmm", Flags, "TRUE")
QEL_SETTING(uFormat, 16, "format", Flags, "PXR_FORMAT_GRAY1")
QEL_SETTING(ulCaps, 20, "caps", Flags, "QEL_CAPS_REPEAT_SHEET")
QEL_SETTING_MODE(ulCaps, 20, "trim", Flags, "0", Trim, "Trimming")
QEL_SETTING(uFeedEdge, 24, "feededge", Flags, "QEL_FEEDEDGE_SHORT")
QEL_SETTING(ucDuplexMode, 28, "duplexMode", Flags, "QEL_DUPLEX_MODE_NORMAL")
QEL_SETTING(ulMediaFlags, 32, "mediaFlags", Flags, "0")
QEL_SETTING(ulOptions, 36, "options", Flags, "QEL_OPTION_BRUSH_SCALE|QEL_OPTION_PEN_SCALE")
QEL_SETTING_MODE(ulOptions, 36, "tagPlane", Flags, "0", TagPlane, "Tag Plane")
QEL_SETTING(ulManDuplexFlags, 40, "manDuplexFlags", Flags, "0")
QEL_SETTING(sManDuplexBin, 44, "manDuplexBin", Number, "0")
QEL_SETTING(sContrast, 46, "contrast", Number, "0")
QEL_SETTING(sBrightness, 48, "brightness", Number, "0")
QEL_SETTING(bErrDiff, 52, "errDiff", Flags, "FALSE")
QEL_SETTING(uTransMode, 56, "transMode", Flags, "QEL_TRANSPARENCY_MODE_MASK")
QEL_SETTING(uBrushScaleDpi, 60, "brushScaleDpi", Flags, "150")
QEL_SETTING(uPenScaleDpi, 64, "penScaleDpi", Flags, "300")
QEL_SETTING(uCompression, 68, "compression", Flags, "0")
QEL_SETTING(uEncoding, 72, "encoding", Flags, "0")
QEL_SETTING(uIntents[PXR_OBJECT_IMAGE], 76, "intentImage", Flags, "PXR_INTENT_PERCEPTUAL")
QEL_SETTING(uIntents[PXR_OBJECT_TEXT], 80, "intentText", Flags, "PXR_INTENT_SATURATION")
QEL_SETTING(uIntents[PXR_OBJECT_GRAPHICS], 84, "intentGraphics", Flags, "PXR_INTENT_SATURATION")
QEL_SETTING(uIntents[PXR_OBJECT_IMAGE_GRAY], 88, "intentImageGray", Flags, "PXR_INTENT_PERCEPTUAL")
QEL_SETTING(bK[PXR_OBJECT_IMAGE], 92, "preserveKImage", Flags, "FALSE")
QEL_SETTING(bK[PXR_OBJECT_TEXT], 96, "preserveKText", Flags, "TRUE")
QEL_SETTING(bK[PXR_OBJECT_GRAPHICS], 100, "preserveKGraphics", Flags, "FALSE")
QEL_SETTING(bK[PXR_OBJECT_IMAGE_GRAY], 104, "preserveKImageGray", Flags, "TRUE")
QEL_SETTING(cHalftone, 108, "halftone", Text, "")
QEL_SETTING(cProfile, 368, "profile", Text, "")
QEL_SETTING(bIgnWcs, 628, "ignoreWCS", Flags, "FALSE")
QEL_SETTING(bIgnoreOEM, 632, "ignoreOem", Flags, "FALSE")
QEL_SETTING(bSaveTiffs, 636, "saveTiffs", Flags, "FALSE")
QEL_SETTING(bEmbedProfile, 640, "embedProfile", Flags, "FALSE")
QEL_SETTING(iQuality, 644, "quality", Number, "0")
QEL_SETTING(cMedia, 648, "media", Text, "")
QEL_SETTING(cCmmModule, 680, "cmmModule", Text, "")
QEL_SETTING(bUseCw, 940, "useColorworlds", Flags, "FALSE")
QEL_SETTING(iData1, 1204, "data1", Number, "0")
QEL_SETTING(iData2, 1208, "data2", Number, "0")
QEL_SETTING(iData3, 1212, "data3", Number, "0")
QEL_SETTING(iData4, 1216, "data4", Number, "0")
QEL_SETTING(bIgnoreBlankPage, 1220, "ignoreblankpage", Flags, "FALSE")
QEL_SETTING(bTonerSave, 1224, "tonersave", Flags, "FALSE")
QEL_SETTING(bWMTransparent, 1228, "WMtransparenttext", Flags, "FALSE")
QEL_SETTING(cPrintJobDocName, 1232, "printjobdocname", Text, "")
QEL_SETTING(bManualDuplex, 1492, "manualduplex", Flags, "FALSE")
QEL_SETTING(ditheringtext, 1496, "ditheringtext", Flags, "0")
QEL_SETTING(ditheringgraphic, 1500, "ditheringgraphic", Flags, "0")
QEL_SETTING(ditheringphoto, 1504, "ditheringphoto", Flags, "0")
QEL_SETTING(iscustompaper, 1508, "iscustompaper", Flags, "FALSE")
QEL_SETTING(inupindex, 1512, "inupindex", Flags, "0")
QEL_SETTING(itargetpaperindex, 1516, "itargetpaperindex", Flags, "0")
QEL_SETTING(ifittopaperindex, 1520, "ifittopaperindex", Flags, "0")

#undef QEL_SETTING
#undef QEL_SETTING_MODE
