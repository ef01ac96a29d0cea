# The cipher tests compare the DES cores with OpenSSL's.
find_package(OpenSSL REQUIRED)
target_link_libraries(test_${area} PRIVATE OpenSSL::Crypto)
