#include "request_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "access.h"
#include "app_context.h"
#include "file_device.h"
#include "ipp_bound.h"
#include "printer_model.h"

namespace qelprinter {
namespace {

std::optional<std::string> CheckAttribute(ipp_attribute_t *attr, const VendorOption &option,
                                          const std::string &settingsFolder) {
  if (ippGetCount(attr) != 1) return std::string("takes one value");
  const ipp_tag_t tag = ippGetValueTag(attr);
  const bool syntax =
      (option.kind == OptionKind::Boolean && tag == IPP_TAG_BOOLEAN) ||
      (option.kind == OptionKind::Integer && tag == IPP_TAG_INTEGER) ||
      (option.kind == OptionKind::Keyword && (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME));
  if (!syntax) return std::string("wrong syntax ") + ippTagString(tag);
  char text[256];
  ippAttributeString(attr, text, sizeof text);
  return CheckVendorValue(option, text, settingsFolder);
}

bool IsJobOperation(ipp_op_t op) {
  return op == IPP_OP_PRINT_JOB || op == IPP_OP_VALIDATE_JOB || op == IPP_OP_CREATE_JOB ||
         op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_PRINT_URI || op == IPP_OP_SEND_URI;
}

// A media-source or media-type of a job's media-col that the printer does not have.
ipp_attribute_t *BadMediaMember(ipp_t *media, std::string &why) {
  if (ipp_attribute_t *source = ippFindAttribute(media, "media-source", IPP_TAG_ZERO)) {
    const char *value = ippGetString(source, 0, nullptr);
    if (value == nullptr ||
        std::none_of(MediaSources.begin(), MediaSources.end(),
                     [&](const MediaSource &s) { return s.keyword == value; })) {
      why = "no such tray";
      return source;
    }
  }
  if (ipp_attribute_t *type = ippFindAttribute(media, "media-type", IPP_TAG_ZERO)) {
    const char *value = ippGetString(type, 0, nullptr);
    if (value == nullptr || std::none_of(MediaTypes.begin(), MediaTypes.end(),
                                         [&](const MediaType &t) { return t.keyword == value; })) {
      why = "not a media type of the printer";
      return type;
    }
  }
  return nullptr;
}

// The first value of the printer's own options in the request that it does not offer.
ipp_attribute_t *FirstBadValue(ipp_t *request, bool defaults, const std::string &settingsFolder,
                               std::string &why) {
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr != nullptr;
       attr = ippNextAttribute(request)) {
    const char *name = ippGetName(attr);
    if (name == nullptr) continue;
    std::string_view key(name);
    if (defaults) {
      if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !key.ends_with("-default")) continue;
      key.remove_suffix(8);
    } else if (ippGetGroupTag(attr) != IPP_TAG_JOB) {
      continue;
    }
    if (!defaults && key == "media-col" && ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION) {
      if (ipp_attribute_t *bad = BadMediaMember(ippGetCollection(attr, 0), why)) return bad;
      continue;
    }
    const VendorOption *option = FindVendorOption(key);
    if (option == nullptr) continue;
    if (std::optional<std::string> bad = CheckAttribute(attr, *option, settingsFolder)) {
      why = *bad;
      return attr;
    }
  }
  return nullptr;
}

// A refused Print-Job or Send-Document is not taken without its document: the answer keeps the
// status that names the refusal.
void RefuseDocument(pappl_client_t *client, ipp_op_t op) {
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return;
  char buffer[8192];
  http_t *http = papplClientGetHTTP(client);
  while (httpRead2(http, buffer, sizeof buffer) > 0) {
  }
}

// Why a printer cannot be made on the device URI, or nothing when it can.
std::optional<std::string> DeviceRefusal(const char *uri) {
  if (std::optional<std::string> why = FileDeviceRefusal(uri)) return why;
  char scheme[32], userpass[32], host[256], resource[1024];
  int port = 0;
  const std::string shown = uri != nullptr ? uri : "";
  if (uri == nullptr ||
      httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    return "'" + shown + "' is not a device URI";
  }
  if (std::strcmp(scheme, "file") != 0 && !papplDeviceIsSupported(uri)) {
    return "no device has the scheme '" + std::string(scheme) +
           "': a printer is on socket://HOST:PORT, usb://..., dnssd://..., snmp://... or "
           "file:///FOLDER (qelprinter devices lists those found)";
  }
  return std::nullopt;
}

// Create-Printer of a driver or a device the server cannot use is answered with the reason, and
// PAPPL makes no printer (its own answers name neither). True when refused.
bool RefusePrinter(pappl_client_t *client, ipp_t *request) {
  const auto refuse = [client](ipp_attribute_t *attr, const std::string &why) {
    papplClientRespondIPPUnsupported(client, attr);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", why.c_str());
    return true;
  };
  if (ipp_attribute_t *driver = ippFindAttribute(request, "smi55357-driver", IPP_TAG_ZERO)) {
    const char *name = ippGetString(driver, 0, nullptr);
    if (name == nullptr || std::strcmp(name, DriverName) != 0) {
      return refuse(driver, "no driver '" + std::string(name != nullptr ? name : "") +
                                "': the driver is " + DriverName);
    }
  }
  if (ipp_attribute_t *device = ippFindAttribute(request, "smi55357-device-uri", IPP_TAG_ZERO)) {
    if (std::optional<std::string> why = DeviceRefusal(ippGetString(device, 0, nullptr))) {
      return refuse(device, *why);
    }
  }
  return false;
}

struct BoundedSource {
  http_t *http;
  IppMessageBound bound;
  const char *why = nullptr;  // set when the bound refuses the message
};

// Reads exactly what libcups's reader asks for, waiting as libcups's own reader does: up to 10
// seconds for data on a connection that does not block, else as the connection's reads wait.
ssize_t ReadBounded(void *context, ipp_uchar_t *buffer, size_t length) {
  auto *source = static_cast<BoundedSource *>(context);
  size_t total = 0;
  while (total < length) {
    if (httpGetState(source->http) == HTTP_STATE_WAITING) break;
    if (!httpGetBlocking(source->http) && httpGetReady(source->http) == 0 &&
        !httpWait(source->http, 10000)) {
      break;
    }
    const ssize_t bytes = httpRead2(source->http, reinterpret_cast<char *>(buffer) + total,
                                    length - total);
    if (bytes < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (bytes <= 0) break;
    if (!source->bound.Take(buffer + total, static_cast<size_t>(bytes))) {
      source->why = source->bound.Why();
      return -1;
    }
    total += static_cast<size_t>(bytes);
  }
  return total == 0 && length > 0 ? -1 : static_cast<ssize_t>(total);
}

}  // namespace

ipp_state_t ReadRequest(pappl_client_t *client, ipp_t *request, const char **message, void *) {
  http_t *http = papplClientGetHTTP(client);
  if (http == nullptr || request == nullptr) return IPP_STATE_ERROR;
  BoundedSource source{http, {}};
  const ipp_state_t state = ippReadIO(&source, ReadBounded, 1, nullptr, request);
  if (state == IPP_STATE_ERROR && source.why != nullptr && message != nullptr) {
    *message = source.why;
  }
  return state;
}

http_status_t CheckRequest(pappl_client_t *client, const char *, gid_t groupId, void *data) {
  AppContext &app = AppFrom(data);
  if (ipp_t *request = papplClientGetRequest(client)) {
    const ipp_op_t op = ippGetOperation(request);
    const bool jobOp = IsJobOperation(op);
    // Create-Job would make its job whatever the answer says: its values are checked when the
    // job starts instead.
    if ((jobOp && op != IPP_OP_CREATE_JOB) || op == IPP_OP_SET_PRINTER_ATTRIBUTES) {
      std::string why;
      if (ipp_attribute_t *bad = FirstBadValue(request, !jobOp, app.settingsFolder, why)) {
        papplClientRespondIPPUnsupported(client, bad);
        papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "%s: %s", ippGetName(bad), why.c_str());
        RefuseDocument(client, op);
      }
    }
  }
  const http_status_t allowed = Authorize(app, client, IsAdministratorsGroup(app, groupId));
  // Only to those who may add printers: the reasons name the server's folders.
  if (allowed == HTTP_STATUS_CONTINUE) {
    ipp_t *request = papplClientGetRequest(client);
    if (request != nullptr && ippGetOperation(request) == IPP_OP_CREATE_PRINTER) {
      RefusePrinter(client, request);
    }
  }
  return allowed;
}

}  // namespace qelprinter
