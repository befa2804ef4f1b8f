// The module's configuration, as its other folders include it: the record of a job's settings,
// the key table made from the settings' rows, the symbolic values, the INI and OEM loaders, and
// the settling of a document's settings. Each has its own header beside this one.
#pragma once

#include "config/config_key_table.h"
#include "config/config_record.h"
#include "config/document_settings.h"
#include "config/ini_reader.h"
#include "config/oem_loader.h"
#include "config/symbol_table.h"
