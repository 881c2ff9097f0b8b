Circuitcast Park
{
  Filter Properties = RoadCourse Circuitcast
  Attrition = 30
  TrackName = Circuitcast Park
  GrandPrixName = Circuitcast Park Grand Prix
  EventName = Circuitcast Park Grand Prix
  VenueName = Circuitcast Park
  Location = Circuitcast County
  Length = 2639 m
  TrackType = Permanent Road Course
  Track Record = Nobody, 0.000
  TerrainDataFile = ..\CircuitcastPark.tdf
  HeadlightsRequired = false
  Latitude = 52.0
  GarageDepth = 3.0
  RacePitKPH = 80.0
  NormalPitKPH = 80.0
  FormationSpeedKPH = 120.0
  NumStartingLights = 5
  SettingsFolder = CircuitcastPark
  SettingsCopy = CircuitcastPark.svm
}
