// Pasted into every generated pixel shader after the defines.
#ifndef _NormalMapFormat
#define _NormalMapFormat 0
#endif
#ifndef _DepthRestoreMode
#define _DepthRestoreMode 0
#endif
#ifndef _NumOmniLights
#define _NumOmniLights 0
#endif
#ifndef _ParticleAdditive
#define _ParticleAdditive 0
#endif

// A normal stored in the alpha and green channels, z rebuilt.
float3 UnpackNormalAG( float4 texel )
{
	float2 xy = texel.ag * 2.0f - 1.0f;
	return float3( xy, sqrt( saturate( 1.0f - dot( xy, xy ) ) ) );
}
