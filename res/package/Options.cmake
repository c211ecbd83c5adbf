# Read by CPack before it builds the packages. Each package's description begins with its own
# synopsis line, so the project's summary is not put in front of it: CPack leaves a description
# alone when the summary is its default.
set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
