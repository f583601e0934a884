/*
 * Sorts cloud records into dynamic, static and stain groups by the class sets of their labels,
 * checked in that order. A record of no listed class goes to the divide callback when there is
 * one. The callback splits its cloud into moving and still points, and divisionOf uses the moving
 * share to send the record whole to one group or split across both. Without a callback such
 * records are static.
 */
#include "quorvane_object_detect/obstacle_sort.hpp"

#include <utility>

namespace
{

bool contains(const std::set<int> & classes, int label)
{
  return classes.count(label) != 0;
}

void divide(const CloudInfo & record, const DivideCloud & divide_cloud, SortedRecords & sorted)
{
  // Both halves keep the record's bbox, label and bbox flag and start with empty clouds.
  CloudInfo moving{{}, record.bbox, record.label, record.has_bbox};
  CloudInfo still{{}, record.bbox, record.label, record.has_bbox};
  divide_cloud(record.cloud, moving.cloud, still.cloud);
  switch (divisionOf(moving.cloud.size(), record.cloud.size())) {
    case Division::kWholeDynamic:
      // A whole record goes in unsplit, including the points that the callback counted as still.
      sorted.dynamic_records.push_back(record);
      break;
    case Division::kWholeStatic:
      sorted.static_records.push_back(record);
      break;
    case Division::kSplit:
      sorted.dynamic_records.push_back(std::move(moving));
      sorted.static_records.push_back(std::move(still));
      break;
  }
}

}  // namespace

Division divisionOf(std::size_t moving, std::size_t total)
{
  // In single precision, as the thresholds were tuned: 7 of 10 is just below 0.7.
  const double ratio = static_cast<double>(static_cast<float>(moving) / static_cast<float>(total));
  // 8 moving points of 10 give 0.8, whole dynamic; 2 of 10 give 0.2, whole static; 5 of 10 are
  // split.
  if (ratio > 0.7) {
    return Division::kWholeDynamic;
  }
  if (ratio < 0.3) {
    return Division::kWholeStatic;
  }
  // Also the NaN of an empty record.
  return Division::kSplit;
}

SortedRecords pointCloudPostcress(
  const std::vector<CloudInfo> & records, const ObstacleClasses & classes,
  const DivideCloud & divide_cloud)
{
  SortedRecords sorted;
  for (const CloudInfo & record : records) {
    if (contains(classes.dynamic, record.label)) {
      sorted.dynamic_records.push_back(record);
    } else if (contains(classes.static_obstacle, record.label)) {
      sorted.static_records.push_back(record);
    } else if (contains(classes.stain, record.label)) {
      sorted.stain_records.push_back(record);
    } else if (divide_cloud) {
      divide(record, divide_cloud, sorted);
    } else {
      sorted.static_records.push_back(record);
    }
  }
  return sorted;
}
