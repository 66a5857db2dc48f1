# Makevars for `make sanitize` (passed through R_MAKEVARS_USER): builds the
# package with AddressSanitizer and UndefinedBehaviorSanitizer. float-cast-overflow
# is not part of -fsanitize=undefined in g++ and catches doubles converted to int
# out of range; _GLIBCXX_ASSERTIONS adds bounds checks to the standard library.
# Every finding stops the process, so the test run fails at the first one.
SAN = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all \
      -fno-omit-frame-pointer
CXX = g++ -std=gnu++14 $(SAN)
CXX11 = g++ $(SAN)
CXX14 = g++ $(SAN)
CXX17 = g++ $(SAN)
CXXFLAGS = -g -O1 -D_GLIBCXX_ASSERTIONS
CXX11FLAGS = $(CXXFLAGS)
CXX14FLAGS = $(CXXFLAGS)
CXX17FLAGS = $(CXXFLAGS)
