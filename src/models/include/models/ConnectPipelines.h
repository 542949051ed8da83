#ifndef KELVIX_MODELS_CONNECTPIPELINES_H
#define KELVIX_MODELS_CONNECTPIPELINES_H

//! Joins an ITK image exporter to a VTK image importer.
//!
//! The importer then pulls extent, spacing, origin, direction, scalar type, component count and
//! the pixel buffer from the exporter's input at every update, without copying the image. Neither
//! object is referenced here: the caller keeps the exporter (and its input image) alive as long as
//! the importer is used. An exception raised inside an exporter callback (for instance "Need to
//! set an input" when the exporter has none) passes through the importer's update to its caller.
//!
//! Works for every `itk::VTKImageExport<TImage>` smart pointer: scalar float volumes (one
//! component), covariant-vector volumes (three) and tensor volumes (six, in xx, xy, xz, yy, yz, zz
//! order) alike.
template<typename TExporterPointer, typename TImporter>
void
ConnectPipelines(TExporterPointer exporter, TImporter * importer)
{
  importer->SetUpdateInformationCallback(exporter->GetUpdateInformationCallback());
  importer->SetPipelineModifiedCallback(exporter->GetPipelineModifiedCallback());
  importer->SetWholeExtentCallback(exporter->GetWholeExtentCallback());
  importer->SetSpacingCallback(exporter->GetSpacingCallback());
  importer->SetOriginCallback(exporter->GetOriginCallback());
  // Both toolkits carry the image direction now; without it an oblique volume would be shown
  // axis-aligned.
  importer->SetDirectionCallback(exporter->GetDirectionCallback());
  importer->SetScalarTypeCallback(exporter->GetScalarTypeCallback());
  importer->SetNumberOfComponentsCallback(exporter->GetNumberOfComponentsCallback());
  importer->SetPropagateUpdateExtentCallback(exporter->GetPropagateUpdateExtentCallback());
  importer->SetUpdateDataCallback(exporter->GetUpdateDataCallback());
  importer->SetDataExtentCallback(exporter->GetDataExtentCallback());
  importer->SetBufferPointerCallback(exporter->GetBufferPointerCallback());
  importer->SetCallbackUserData(exporter->GetCallbackUserData());
}

#endif
