# The image layer's tests that need nothing of Windows: the Windows build
# and the native one both build and run them.
set(ENGRAVE_IMAGE_PORTABLE_TESTS roundtrip_test)
