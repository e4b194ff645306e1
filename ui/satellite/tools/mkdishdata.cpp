// Writes the dish-pointing tables the set-up screens read: zip.dat maps
// postal-code ranges to an area, lat.dat holds each area's angles. The data
// are coarse: one area per leading two digits of the postal code, its
// angles computed for the area's rough centre with the usual look-angle
// formulas for a geostationary satellite at 101 degrees west.
//
//   mkdishdata <directory>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kSatelliteLongitude = -101.0;
constexpr double kPi = 3.14159265358979323846;
// Earth radius over the geostationary orbit's radius.
constexpr double kEarthOverOrbit = 6378.0 / 42164.0;

struct Centre {
  double latitude;
  double longitude;  // west negative
};

// The rough centre of each two-digit postal area, 00 to 99.
constexpr Centre kAreas[100] = {
    {18.2, -66.5}, {42.3, -72.6}, {42.3, -71.1}, {43.2, -71.5}, {44.6, -69.5}, {44.0, -72.7}, {41.6, -72.7},
    {40.8, -74.3}, {39.8, -74.6}, {40.7, -74.0}, {40.8, -73.9}, {40.8, -73.2}, {42.7, -73.8}, {43.0, -76.1},
    {42.9, -78.0}, {40.4, -80.0}, {41.0, -78.9}, {40.3, -76.9}, {40.9, -75.7}, {40.0, -75.3}, {38.9, -77.0},
    {39.3, -76.6}, {38.5, -77.6}, {37.3, -77.0}, {37.3, -80.0}, {38.4, -81.6}, {39.3, -80.3}, {35.9, -79.4},
    {35.3, -80.9}, {33.9, -80.9}, {33.8, -84.4}, {31.8, -83.5}, {29.7, -82.3}, {26.6, -80.9}, {27.8, -82.2},
    {33.5, -86.8}, {31.9, -86.5}, {36.0, -86.8}, {35.0, -89.5}, {32.3, -89.8}, {38.0, -85.2}, {37.8, -83.8},
    {37.0, -87.3}, {40.0, -82.9}, {41.3, -81.5}, {39.5, -84.0}, {40.0, -86.1}, {38.7, -86.6}, {42.6, -83.3},
    {43.5, -85.4}, {42.0, -93.5}, {42.2, -95.9}, {41.9, -91.4}, {43.0, -88.2}, {45.0, -89.6}, {45.0, -93.3},
    {46.5, -95.0}, {44.3, -99.4}, {47.5, -100.5}, {46.9, -110.4}, {41.9, -87.9}, {41.3, -89.6}, {38.9, -89.5},
    {38.6, -90.5}, {39.0, -94.2}, {38.2, -92.5}, {38.9, -95.3}, {38.3, -98.5}, {41.3, -97.5}, {41.5, -101.5},
    {30.0, -90.6}, {32.0, -92.5}, {34.8, -92.3}, {35.5, -97.5}, {36.1, -95.9}, {32.8, -96.8}, {32.6, -97.8},
    {29.8, -95.4}, {29.0, -98.5}, {32.0, -102.0}, {39.7, -105.0}, {38.5, -107.5}, {42.9, -107.5}, {43.6, -115.0},
    {40.5, -111.9}, {33.4, -112.0}, {34.0, -111.0}, {35.1, -106.6}, {32.5, -106.0}, {36.5, -115.5}, {34.0, -118.3},
    {34.2, -118.2}, {33.3, -116.8}, {35.8, -119.5}, {37.7, -122.2}, {38.7, -121.3}, {40.6, -122.4}, {44.5, -122.7},
    {47.5, -122.3}, {47.3, -119.0},
};

double Radians(double degrees) { return degrees * kPi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / kPi; }

struct Angles {
  int azimuth;    // true, clockwise from north
  int elevation;
  int tilt;       // the feed's skew, 90 when upright
};

Angles LookAngles(const Centre& c) {
  const double lat = Radians(c.latitude);
  const double delta = Radians(c.longitude - kSatelliteLongitude);
  const double cosGamma = cos(lat) * cos(delta);
  const double elevation = atan((cosGamma - kEarthOverOrbit) / sqrt(1.0 - cosGamma * cosGamma));
  const double azimuth = kPi + atan2(tan(delta), sin(lat));
  const double skew = atan2(sin(delta), tan(lat));
  Angles a;
  a.azimuth = static_cast<int>(lround(Degrees(azimuth)));
  a.elevation = static_cast<int>(lround(Degrees(elevation)));
  a.tilt = static_cast<int>(lround(90.0 + Degrees(skew)));
  if (a.elevation < 0) a.elevation = 0;
  return a;
}

bool Put(FILE* f, const unsigned char* bytes) { return fwrite(bytes, 1, 6, f) == 6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkdishdata <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  FILE* zip = fopen((dir + "/zip.dat").c_str(), "wb");
  FILE* lat = fopen((dir + "/lat.dat").c_str(), "wb");
  if (!zip || !lat) {
    fprintf(stderr, "mkdishdata: cannot write into %s\n", dir.c_str());
    return 1;
  }
  bool ok = true;
  for (int area = 0; area < 100; area++) {
    const Angles a = LookAngles(kAreas[area]);
    const unsigned char record[6] = {static_cast<unsigned char>(area), 0, static_cast<unsigned char>(a.azimuth & 0xFF),
                                     static_cast<unsigned char>(a.azimuth >> 8), static_cast<unsigned char>(a.elevation),
                                     static_cast<unsigned char>(a.tilt)};
    ok = ok && Put(lat, record);
    // A range holds at most 255 codes: four ranges of 250 cover the area's
    // thousand, in ascending order.
    const int prefix = area / 10;
    for (int part = 0; part < 4; part++) {
      const int first = (area % 10) * 1000 + part * 250;
      const int number = area + 1;
      const unsigned char range[6] = {static_cast<unsigned char>(prefix), 250, static_cast<unsigned char>(first & 0xFF),
                                      static_cast<unsigned char>(first >> 8), static_cast<unsigned char>(number & 0xFF),
                                      static_cast<unsigned char>(number >> 8)};
      ok = ok && Put(zip, range);
    }
  }
  ok = (fclose(zip) == 0) && ok;
  ok = (fclose(lat) == 0) && ok;
  if (!ok) fprintf(stderr, "mkdishdata: write failed\n");
  return ok ? 0 : 1;
}
