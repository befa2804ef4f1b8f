// qelprinter's parts that PAPPL calls: the driver, the check of every request's options, the
// PDF and raster-file filters and the raster callbacks. Every page goes through the render
// module, and the job stream goes to the printer's device.
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <string>

#include "render_module.h"

namespace qelprinter {

struct AppContext {
  std::string stateDirectory;
  std::string settingsFolder;  // NAME.ini files offered as the settings-file option
  std::string spoolDirectory;
  std::unique_ptr<qelhost::RenderModule> module;
};

// Set once by main before the server starts.
AppContext &App();

inline constexpr const char *DriverName = "qelrender";

bool Driver(pappl_system_t *system, const char *driverName, const char *deviceUri,
            const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs, void *context);

// Installed as the system's access check: loopback clients may do everything, others may print
// and query; and every job's and default's values of the printer's own options are checked here,
// before a job exists.
http_status_t CheckRequest(pappl_client_t *client, const char *group, gid_t groupId, void *data);

// The filters for documents that are not streamed raster.
bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *data);
bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, void *data);

}  // namespace qelprinter
