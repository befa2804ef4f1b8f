// The printer's driver: what PAPPL asks of it when a printer is added (its sizes, trays, media
// types, resolutions, the raster callbacks and the printer's own options with their defaults).
#pragma once

#include <pappl/pappl.h>

#include "app_context.h"

namespace qelprinter {

// The driver callback; CONTEXT is the server's AppContext.
bool Driver(pappl_system_t *system, const char *driverName, const char *deviceUri,
            const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);

// Lists the printer's supplies (its toner, the level unknown); for papplSystemIteratePrinters at
// start-up, so that the Supplies page has them before any client asked for the printer's state.
void ListSupplies(pappl_printer_t *printer, void *data);

// A printer shows identify-printer-requested for 30 seconds after Identify-Printer (the web
// page's Identify Printer button too): this ends it for the printers whose time is up; called
// every second.
void EndIdentifyingPrinters(AppContext &app, pappl_system_t *system);

}  // namespace qelprinter
