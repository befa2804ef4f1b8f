// What the filter reads from the queue's PPD: the model name, the default choice of every
// option (the queue's defaults, which the print server does not repeat in the options
// argument), and whether a job's option values are choices that the PPD offers.
#pragma once

#include "cups_options.h"

#include <memory>
#include <string>

struct ppd_file_s;

namespace qelcups {

class PpdFile {
 public:
  // Throws HostError (Input) naming the file when it cannot be read as a PPD.
  explicit PpdFile(const std::string &path);
  ~PpdFile();
  PpdFile(const PpdFile &) = delete;
  PpdFile &operator=(const PpdFile &) = delete;

  std::string ModelName() const;
  // Every option with its default choice, in the PPD's order.
  OptionList Defaults() const;
  // Throws HostError (Usage) for a given option that the PPD has but whose value is none of its
  // choices. PageSize and PageRegion also take the custom size form Custom.WIDTHxLENGTH[unit]
  // when the PPD allows custom sizes. Options the PPD does not have are left to others.
  void CheckChoices(const OptionList &given) const;

 private:
  struct Deleter {
    void operator()(ppd_file_s *ppd) const;
  };
  std::unique_ptr<ppd_file_s, Deleter> ppd_;
};

}  // namespace qelcups
