# Vendor/product identifiers and the touch driver's interface class id.
# These are the build's to set: override them with -D on the cmake command line
# for the frames you ship. The defaults are placeholders of this project.
set(MainVendorId    "3c5a" CACHE STRING "Main vendor id (4 hex digits)")
set(MainProductId   "0101" CACHE STRING "Main product id (4 hex digits)")
set(AltVendorId     "3c5b" CACHE STRING "Alternative vendor id of the main product")
set(AltProductId    "0201" CACHE STRING "Alternative product id of the main product")
set(BulkProductId   "0102" CACHE STRING "Product id of a frame in bulk report mode")
set(SingleProductId "0103" CACHE STRING "Product id of the single-interface product")
set(ThirdVendorId   "3c5c" CACHE STRING "Third vendor id")
set(ThirdProductId  "0301" CACHE STRING "Third vendor's product id")
set(DriverInterfaceGuid "5e3a8c21-7b4d-4f6e-9a10-2c8d4b6f7e91" CACHE STRING
    "Touch driver interface class id, 8-4-4-4-12 hex digits without braces")

foreach(var MainVendorId MainProductId AltVendorId AltProductId BulkProductId
            SingleProductId ThirdVendorId ThirdProductId)
  string(TOLOWER "${${var}}" ${var}_LC)
  if(NOT ${var}_LC MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "${var} must be four hexadecimal digits, got '${${var}}'")
  endif()
endforeach()
string(TOLOWER "${DriverInterfaceGuid}" DriverInterfaceGuid_LC)
if(NOT DriverInterfaceGuid_LC MATCHES
   "^[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$")
  message(FATAL_ERROR "DriverInterfaceGuid must be 8-4-4-4-12 hex digits")
endif()
string(LENGTH "${DriverInterfaceGuid_LC}" _guid_len)
if(NOT _guid_len EQUAL 36)
  message(FATAL_ERROR "DriverInterfaceGuid must be 8-4-4-4-12 hex digits")
endif()

set(PELMORIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DeviceIds.h.in
               ${PELMORIX_GENERATED_DIR}/DeviceIds.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/70-pelmorix-frames.rules.in
               ${PELMORIX_GENERATED_DIR}/70-pelmorix-frames.rules @ONLY)
add_library(device_ids INTERFACE)
target_include_directories(device_ids INTERFACE ${PELMORIX_GENERATED_DIR})
